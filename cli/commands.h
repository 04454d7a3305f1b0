#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The commands of quorvane-cli. Each takes the arguments after its name and returns the
// process exit status. The global options (--port, --device) are applied before.

int RunConnectCommand(const std::vector<std::string>& args);
int RunReadCommand(const std::vector<std::string>& args);
int RunDoseCommand(const std::vector<std::string>& args);
int RunTitrateCommand(const std::vector<std::string>& args);
// titrate, giving the id of the determination it recorded (0 when it recorded none): a
// series runs its samples through it.
int RunMethodTitration(const std::vector<std::string>& args, std::int64_t* determinationId);
int RunPlotCommand(const std::vector<std::string>& args);
int RunRecoverCommand(const std::vector<std::string>& args);
int RunAnalyzeCommand(const std::vector<std::string>& args);
int RunReportCommand(const std::vector<std::string>& args);
int RunDbCommand(const std::vector<std::string>& args);
int RunImportCommand(const std::vector<std::string>& args);
// The db subcommands that evaluate and report a determination; args after the subcommand.
int RunDbRecalcCommand(const std::vector<std::string>& args);
int RunDbReportCommand(const std::vector<std::string>& args);
// db verify, audit, invalidate, review and approve (sub); args after the subcommand.
int RunDbAuditCommand(const std::string& sub, const std::vector<std::string>& args);
// db stats; args after the subcommand.
int RunDbStatsCommand(const std::vector<std::string>& args);
int RunMethodCommand(const std::vector<std::string>& args);
int RunSeriesCommand(const std::vector<std::string>& args);
int RunTitrantCommand(const std::vector<std::string>& args);
