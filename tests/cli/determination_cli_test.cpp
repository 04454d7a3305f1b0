// Determinations made and kept through quorvane-cli against the simulated instrument, on
// SQLite and on the test PostgreSQL server: a run recorded with its method from the first
// point to evaluation 1, evaluated again without touching the points or evaluation 1,
// exported, reported; a data file imported; runs ended by a signal or by a fault on the
// link kept with how they ended; and bad arguments refused before anything is recorded.
//
// The simulated vessel holds 5 ml of 0.1 mol/l strong acid titrated with 0.1 mol/l base:
// the equivalence point is at 5 ml by the stoichiometry, and the content the method's
// result gives is c = c(titrant) * titer * V(EP) / V(sample), 0.1 mol/l at titer 1.

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "platform/version.h"
#include "records/audit_trail.h"
#include "records/database.h"
#include "records/determination_store.h"
#include "records/method.h"
#include "records/method_store.h"
#include "sim/simulated_instrument.h"
#include "tests/cli/text_lines.h"
#include "tests/support/csv_reader.h"
#include "tests/support/pdf_tools.h"
#include "tests/support/postgres_server.h"

namespace {

constexpr int kProcessTimeoutMs = 60000;
constexpr double kSampleMl = 5.0;
constexpr double kTitrantMolPerL = 0.1;
constexpr double kEquivalenceMl = 5.0;  // 5 ml * 0.1 mol/l of acid / 0.1 mol/l of base
// The EP is located between points 0.5 ml apart on a curve without noise.
constexpr double kEndpointToleranceMl = 0.02;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<missing>";
}

std::string ThisUser() {
    const passwd* entry = getpwuid(geteuid());
    return entry != nullptr ? entry->pw_name : "";
}

// A vessel that settles at once: every point is the chemistry's, read the tick it is due.
SimOptions Vessel() {
    SimOptions options;
    options.noiseMv = 0.0;
    options.doseRateMlPerSecond = 0.0;
    options.timeScale = 1000.0;
    options.settleTauSeconds = 0.001;  // each reading the equilibrium's, however the ticks fall
    options.sampleVolumeMl = kSampleMl;
    options.acidMolPerL = 0.1;
    options.baseMolPerL = kTitrantMolPerL;
    return options;
}

// 0.5 ml doses, 20 of them, a point at the latest 6 s after each.
Method AcidMethod() {
    Method method;
    method.name = "Acid";
    method.titrantName = "NaOH";
    method.dosing.doseVolumeMl = 0.5;
    method.dosing.repeat = 20;
    method.dosing.maxSettleMin = 0.1;
    method.result.titrantMolPerL = kTitrantMolPerL;
    method.sampleUnit = SampleUnit::kMl;
    return method;
}

// A database of the kind the test names, the acid method saved, and the simulator on request.
class DeterminationFixture : public testing::Test {
protected:
    virtual DatabaseUrl::Kind Kind() const = 0;

    void SetUp() override {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "cli_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
            std::setlocale(LC_NUMERIC, "C");
        }
        ASSERT_TRUE(work_.isValid());
        std::string error;
        if (Kind() == DatabaseUrl::Kind::kSqlite) {
            url_ = work_.filePath("results.sqlite").toStdString();
        } else {
            ASSERT_TRUE(SharedPostgresServer().CreateDatabase(&url_, &error)) << error;
        }
        db_ = OpenDatabase(url_, &error);
        ASSERT_NE(db_, nullptr) << error;
        store_ = std::make_unique<DeterminationStore>(*db_);
        // The methods' folder is this test's own (tests/support/temporary_homes.cpp), and the
        // program run below inherits it.
        ASSERT_TRUE(MethodStore().Save(AcidMethod(), nullptr, &error)) << error;
    }

    void StartInstrument(const SimOptions& options = Vessel()) {
        sim_ = std::make_unique<SimulatedInstrument>(options);
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }

    // The program with the simulator's device and this test's database.
    QStringList Arguments(const QStringList& args, bool withDatabase = true) const {
        QStringList all;
        if (sim_) {
            all << "--device" << QString::fromStdString(sim_->DevicePath());
        }
        all += args;
        if (withDatabase) {
            all << "--database" << QString::fromStdString(url_);
        }
        return all;
    }

    Outcome Run(const QStringList& args, bool withDatabase = true) const {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A decimal comma must reach neither a number read nor one written.
        env.insert("LC_ALL", "de_DE.UTF-8");
        process.setProcessEnvironment(env);
        process.start(QUORVANE_CLI_PATH, Arguments(args, withDatabase));
        EXPECT_TRUE(process.waitForFinished(kProcessTimeoutMs));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }

    // The id on the "determination ID" line of out; 0 when there is none.
    static std::int64_t IdIn(const std::string& out) {
        for (const std::string& line : Lines(out)) {
            if (line.rfind("determination ", 0) == 0) {
                return std::stoll(line.substr(14));
            }
        }
        return 0;
    }

    Determination Load(std::int64_t id) const {
        Determination determination;
        std::string error;
        EXPECT_TRUE(store_->Load(id, &determination, &error)) << error;
        return determination;
    }

    int DeterminationCount() const {
        std::vector<DeterminationSummary> rows;
        std::string error;
        EXPECT_TRUE(store_->List({}, &rows, &error)) << error;
        return static_cast<int>(rows.size());
    }

    QString Path(const char* name) const { return work_.filePath(name); }

    QTemporaryDir work_;
    std::string url_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<DeterminationStore> store_;
    std::unique_ptr<SimulatedInstrument> sim_;
};

class DeterminationCliTest : public DeterminationFixture,
                             public testing::WithParamInterface<DatabaseUrl::Kind> {
protected:
    DatabaseUrl::Kind Kind() const override { return GetParam(); }
};

// The single result of the acid method, whatever its name: the content in mol/l.
std::optional<double> MolPerL(const Evaluation& evaluation) {
    for (const RecordedResult& result : evaluation.results) {
        if (result.unit == "mol/l") {
            return result.value;
        }
    }
    return std::nullopt;
}

TEST_P(DeterminationCliTest, ARunIsRecordedEvaluatedAgainExportedAndReported) {
    ASSERT_NO_FATAL_FAILURE(StartInstrument());
    const Outcome made = Run({"method", "new", "Strong acid", "--dose", "0.5", "--repeat", "20",
                              "--max", "0.1", "--titrant", "0.1", "--titrant-name", "NaOH"},
                             false);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const Outcome titrate =
        Run({"titrate", "--method", "Strong acid", "--sample-id", "S-17", "--sample-size", "5",
             "--sample-comment", "first of the day", "--tick-ms", "5", "--out", Path("run.dat")});
    ASSERT_EQ(titrate.exitCode, 0) << titrate.err;
    const std::int64_t id = IdIn(titrate.out);
    ASSERT_GT(id, 0) << titrate.out;
    EXPECT_EQ(Lines(titrate.out),
              (std::vector<std::string>{Path("run.dat").toStdString(),
                                        "determination " + std::to_string(id)}));

    const Determination run = Load(id);
    const DeterminationHeader& h = run.header;
    EXPECT_EQ(h.sampleId, "S-17");
    EXPECT_EQ(h.sampleSize, std::optional<double>(5.0));
    EXPECT_EQ(h.sampleUnit, SampleUnit::kMl);
    EXPECT_EQ(h.comment, "first of the day");
    EXPECT_EQ(h.methodName, "Strong acid");
    EXPECT_EQ(h.methodVersion, 1);
    Method ran;
    std::vector<std::string> faults;
    ASSERT_TRUE(MethodFromJson(QByteArray::fromStdString(h.methodJson), &ran, &faults));
    EXPECT_EQ(ran.dosing.doseVolumeMl, 0.5);
    EXPECT_EQ(ran.dosing.repeat, 20);
    EXPECT_EQ(h.titrantName, "NaOH");
    EXPECT_EQ(h.titrantMolPerL, std::optional<double>(kTitrantMolPerL));
    EXPECT_EQ(h.titer, std::optional<double>(1.0));
    EXPECT_EQ(h.blankMl, std::optional<double>(0.0));
    EXPECT_EQ(h.instrumentPort, "COM1");
    EXPECT_EQ(h.instrumentDevice, sim_->DevicePath());
    EXPECT_EQ(h.boxIdentity, "QVB1");
    EXPECT_EQ(h.programVersion, kQuorvaneVersion);
    EXPECT_EQ(h.osUser, ThisUser());
    EXPECT_FALSE(h.imported);
    EXPECT_EQ(run.status, DeterminationStatus::kFinished);
    EXPECT_LE(h.startedAt, run.endedAt);
    // The first point and one after each of the 20 doses of 0.5 ml.
    ASSERT_EQ(run.points.size(), 21U);
    EXPECT_EQ(run.points.back().volumeMl, 10.0);
    for (const RecordedPoint& point : run.points) {
        EXPECT_GE(point.readAt, h.startedAt);
        EXPECT_LE(point.readAt, run.endedAt);
    }
    ASSERT_EQ(run.evaluations.size(), 1U);
    const Evaluation& first = run.evaluations[0];
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(first.reason, "end of run");
    EXPECT_EQ(first.osUser, ThisUser());
    ASSERT_EQ(first.endpoints.size(), 1U);
    EXPECT_NEAR(first.endpoints[0].volumeMl, kEquivalenceMl, kEndpointToleranceMl);
    ASSERT_TRUE(MolPerL(first).has_value());
    EXPECT_NEAR(*MolPerL(first), 0.1, 0.1 * kEndpointToleranceMl / kEquivalenceMl);

    const Outcome list = Run({"db", "list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    ASSERT_EQ(Lines(list.out).size(), 1U) << list.out;
    EXPECT_EQ(
        Lines(list.out)[0].rfind(
            std::to_string(id) + "  " + h.startedAt + "  S-17  Strong acid v1  finished  ", 0),
        0U)
        << list.out;

    const Outcome recalc = Run({"db", "recalc", QString::number(id), "--reason",
                                "titrant restandardised", "--titer", "0.98"});
    ASSERT_EQ(recalc.exitCode, 0) << recalc.err;
    EXPECT_EQ(Lines(recalc.out).at(0), "determination " + std::to_string(id) + " evaluation 2");

    const Determination again = Load(id);
    EXPECT_EQ(again.header, run.header);
    EXPECT_EQ(again.points, run.points);
    EXPECT_EQ(again.status, run.status);
    ASSERT_EQ(again.evaluations.size(), 2U);
    EXPECT_EQ(again.evaluations[0], first) << "evaluation 1 stays as the run made it";
    const Evaluation& second = again.evaluations[1];
    EXPECT_EQ(second.number, 2);
    EXPECT_EQ(second.reason, "titrant restandardised");
    EXPECT_EQ(second.osUser, ThisUser());
    EXPECT_GE(second.createdAt, first.createdAt);
    // Only the titer changed: the same EP, and the content in proportion to the titer.
    EXPECT_EQ(second.endpoints, first.endpoints);
    ASSERT_TRUE(MolPerL(second).has_value());
    EXPECT_NEAR(*MolPerL(second), 0.98 * *MolPerL(first), 1e-12);

    const Outcome show = Run({"db", "show", QString::number(id)});
    ASSERT_EQ(show.exitCode, 0) << show.err;
    const std::vector<std::string> shown = Lines(show.out);
    const auto starts = [&shown](const std::string& prefix) {
        return std::any_of(shown.begin(), shown.end(), [&prefix](const std::string& line) {
            return line.rfind(prefix, 0) == 0;
        });
    };
    EXPECT_TRUE(starts("Evaluation 1: " + first.createdAt + " by " + ThisUser() + ", end of run"))
        << show.out;
    EXPECT_TRUE(starts("Evaluation 2 (current): " + second.createdAt + " by " + ThisUser() +
                       ", titrant restandardised"))
        << show.out;

    const Outcome exported = Run({"db", "export", "--format", "csv", "--out", Path("export.csv")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const std::vector<std::vector<std::string>> rows = ParseCsv(ReadFile(Path("export.csv")));
    ASSERT_EQ(rows.size(), 2U);
    const auto field = [&rows](const std::string& name) {
        const auto column = std::find(rows[0].begin(), rows[0].end(), name);
        return column == rows[0].end() ? std::string("<no column>")
                                       : rows[1].at(column - rows[0].begin());
    };
    EXPECT_EQ(field("id"), std::to_string(id));
    EXPECT_EQ(field("evaluation"), "2");
    EXPECT_EQ(field("sample_id"), "S-17");
    EXPECT_NEAR(std::stod(field("result_1_value")), 0.098, 0.098 * 0.005);

    const Outcome points = Run({"db", "points", QString::number(id)});
    ASSERT_EQ(points.exitCode, 0) << points.err;
    EXPECT_EQ(points.out, ReadFile(Path("run.dat")));

    const Outcome report = Run({"db", "report", QString::number(id), "--out", Path("run.pdf")});
    ASSERT_EQ(report.exitCode, 0) << report.err;
    const std::string text = PdfText(Path("run.pdf"));
    for (const char* line : {"Sample: S-17, 5 ml", "Method: Strong acid, version 1",
                             "Evaluation 2 of 2", "titrant restandardised"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

TEST_P(DeterminationCliTest, WithoutOutTheDeterminationHoldsThePoints) {
    ASSERT_NO_FATAL_FAILURE(StartInstrument());
    const Outcome titrate = Run(
        {"titrate", "--method", "Acid", "--sample-id", "S-18", "--tick-ms", "5", "--repeat", "4"});
    ASSERT_EQ(titrate.exitCode, 0) << titrate.err;
    const std::int64_t id = IdIn(titrate.out);
    EXPECT_EQ(Lines(titrate.out), std::vector<std::string>{"determination " + std::to_string(id)});
    const Determination run = Load(id);
    // --repeat changed the method's 20 doses for this run, and the header says so.
    ASSERT_EQ(run.points.size(), 5U);
    Method ran;
    std::vector<std::string> faults;
    ASSERT_TRUE(MethodFromJson(QByteArray::fromStdString(run.header.methodJson), &ran, &faults));
    EXPECT_EQ(ran.dosing.repeat, 4);
    EXPECT_EQ(run.header.sampleSize, std::nullopt);
    // Without a sample size the result is the titrant used; no EP in 2 ml is none.
    ASSERT_EQ(run.evaluations.size(), 1U);
    EXPECT_TRUE(run.evaluations[0].endpoints.empty());
}

TEST_P(DeterminationCliTest, MethodOptionsChangeThisRunOnlyAndTheCalibrationIsKept) {
    ASSERT_NO_FATAL_FAILURE(StartInstrument());
    // Buffers pH 4.01 at 177 mV and pH 7 at 0 mV: the line pH = 7 - E * 2.99 / 177, a slope
    // of 100.06 % of Nernst at 25 C, inside the limits.
    const Outcome titrate = Run({"titrate", "--method", "Acid", "--sample-id", "S-21",
                                 "--sample-size", "5", "--tick-ms", "5", "--titer", "0.98",
                                 "--ep-method", "parabola", "--ph-calibration", "4.01:177,7:0"});
    ASSERT_EQ(titrate.exitCode, 0) << titrate.err;
    const Determination d = Load(IdIn(titrate.out));
    Method ran;
    std::vector<std::string> faults;
    ASSERT_TRUE(MethodFromJson(QByteArray::fromStdString(d.header.methodJson), &ran, &faults));
    EXPECT_EQ(ran.result.titer, 0.98);
    EXPECT_EQ(ran.recognition.method, EndpointMethod::kDerivativeParabola);
    EXPECT_EQ(d.header.titer, std::optional<double>(0.98));
    EXPECT_NE(d.header.calibrationJson, "");
    ASSERT_EQ(d.evaluations.size(), 1U);
    ASSERT_EQ(d.evaluations[0].endpoints.size(), 1U);
    const RecordedEndpoint& ep = d.evaluations[0].endpoints[0];
    // A parabola through the derivative's three highest points on a 0.5 ml grid.
    constexpr double kParabolaToleranceMl = 0.05;
    EXPECT_NEAR(ep.volumeMl, kEquivalenceMl, kParabolaToleranceMl);
    ASSERT_TRUE(ep.ph.has_value());
    EXPECT_NEAR(*ep.ph, 7.0 - ep.potentialMv * 2.99 / 177.0, 1e-9);
    ASSERT_TRUE(MolPerL(d.evaluations[0]).has_value());
    EXPECT_NEAR(*MolPerL(d.evaluations[0]), 0.98 * kTitrantMolPerL * ep.volumeMl / kSampleMl,
                1e-12);

    // The method kept is as it was.
    Method kept;
    std::string error;
    ASSERT_TRUE(MethodStore().Load("Acid", &kept, &error)) << error;
    EXPECT_EQ(kept.version, 1);
    EXPECT_EQ(kept.result.titer, 1.0);

    // A later evaluation starts from these options: the calibration and the titer stay.
    const Outcome recalc =
        Run({"db", "recalc", QString::number(d.id), "--reason", "window", "--window", "1:9"});
    ASSERT_EQ(recalc.exitCode, 0) << recalc.err;
    const Evaluation second = Load(d.id).evaluations.at(1);
    ASSERT_EQ(second.endpoints.size(), 1U);
    EXPECT_EQ(second.endpoints[0], ep);
    EXPECT_EQ(MolPerL(second), MolPerL(d.evaluations[0]));

    // A pH target is read through the kept calibration: no --ph-calibration again.
    const Outcome fixed = Run({"db", "recalc", QString::number(d.id), "--reason", "to pH 7",
                               "--fixed", "7pH", "--result", "FP1:mol/l"});
    ASSERT_EQ(fixed.exitCode, 0) << fixed.err;
    const Evaluation third = Load(d.id).evaluations.at(2);
    ASSERT_TRUE(MolPerL(third).has_value());
    EXPECT_GT(*MolPerL(third), 0.0);
}

// A calibration given on the command line is taken into use there: its own entry, as the
// desktop's Calibrate... writes one, just before the determination it is used for; one the
// run refuses writes none.
TEST_P(DeterminationCliTest, ACalibrationTakenIntoUseHasItsOwnEntryBeforeTheDetermination) {
    ASSERT_NO_FATAL_FAILURE(StartInstrument());
    // Outside the limits (a slope of 100 / 2.99 = 33.4 mV/pH, 56 % of Nernst) and needed for
    // the pH target: refused before anything moves.
    const Outcome refused =
        Run({"titrate", "--method", "Acid", "--sample-id", "S-30", "--tick-ms", "5", "--mode",
             "endpoint", "--end-ph", "7", "--ph-calibration", "4.01:100,7:0"});
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find("the calibration is outside its limits"), std::string::npos)
        << refused.err;
    std::vector<AuditEntry> entries;
    std::string error;
    ASSERT_TRUE(ReadAuditTrail(*db_, "", &entries, &error)) << error;
    for (const AuditEntry& entry : entries) {
        EXPECT_NE(entry.action, "calibration accepted");
    }

    const Outcome titrate =
        Run({"titrate", "--method", "Acid", "--sample-id", "S-31", "--sample-size", "5",
             "--tick-ms", "5", "--ph-calibration", "4.01:177,7:0"});
    ASSERT_EQ(titrate.exitCode, 0) << titrate.err;
    const std::int64_t id = IdIn(titrate.out);
    ASSERT_TRUE(ReadAuditTrail(*db_, "", &entries, &error)) << error;
    std::size_t created = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].action == "determination created" &&
            entries[i].subject == "determination " + std::to_string(id)) {
            created = i;
        }
    }
    ASSERT_LT(created, entries.size());
    ASSERT_GE(created, 1U);
    const AuditEntry& accepted = entries[created - 1];
    EXPECT_EQ(accepted.action, "calibration accepted");
    EXPECT_EQ(accepted.subject, "pH electrode");
    EXPECT_EQ(accepted.osUser, entries[created].osUser);
    const QJsonObject details =
        QJsonDocument::fromJson(QByteArray::fromStdString(accepted.details)).object();
    // Through pH 4.01 at 177 mV and pH 7 at 0 mV: (0 - 177) / (7 - 4.01) = -59.197 mV/pH,
    // 100.06 % of Nernst's 59.159 at 25 C, 0 mV at pH 7.
    EXPECT_NEAR(details["slope_mv_per_ph"].toDouble(), -177.0 / 2.99, 1e-9);
    EXPECT_NEAR(details["slope_percent"].toDouble(), 100.06, 0.01);
    EXPECT_NEAR(details["zero_point_mv"].toDouble(), 0.0, 1e-9);
    EXPECT_EQ(details["within_limits"], QJsonValue(true));
    EXPECT_EQ(details["where"].toString(), "quorvane-cli");
    // A run without a calibration writes none.
    const Outcome plain =
        Run({"titrate", "--method", "Acid", "--sample-id", "S-32", "--tick-ms", "5"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    std::vector<AuditEntry> after;
    ASSERT_TRUE(ReadAuditTrail(*db_, "", &after, &error)) << error;
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](const AuditEntry& e) { return e.action == "calibration accepted"; }),
              1);
    AuditVerification verification;
    ASSERT_TRUE(VerifyAuditTrail(*db_, &verification, &error)) << error;
    EXPECT_TRUE(verification.intact) << verification.problem;
}

// The fixed-dose method run to a pH for once: the calibration given makes the pH target a
// valid change of the method, and reaching the target is the run's end.
TEST_P(DeterminationCliTest, AMethodRunToAPhTargetEndsThere) {
    ASSERT_NO_FATAL_FAILURE(StartInstrument());
    const Outcome titrate =
        Run({"titrate", "--method", "Acid", "--sample-id", "S-23", "--tick-ms", "5", "--mode",
             "endpoint", "--end-ph", "7", "--ph-calibration", "4.01:177,7:0", "--min-dose", "0.01",
             "--repeat", "200", "--hold", "10"});
    ASSERT_EQ(titrate.exitCode, 0) << titrate.err;
    const Determination d = Load(IdIn(titrate.out));
    EXPECT_EQ(d.status, DeterminationStatus::kFinished);
    EXPECT_NE(d.header.calibrationJson, "");
    Method ran;
    std::vector<std::string> faults;
    ASSERT_TRUE(MethodFromJson(QByteArray::fromStdString(d.header.methodJson), &ran, &faults));
    EXPECT_EQ(MethodMode(ran), DosingMode::kEndpoint);
    EXPECT_TRUE(ran.dosing.endIsPh);
    EXPECT_EQ(ran.dosing.endPh, 7.0);
    // pH 7 on the calibration's line (0 mV) is inside the jump at the equivalence point, 5 ml:
    // the run stops within a dose of it.
    ASSERT_FALSE(d.points.empty());
    EXPECT_NEAR(d.points.back().volumeMl, kEquivalenceMl, 0.5);
    EXPECT_EQ(d.evaluations.size(), 1U);
}

TEST_P(DeterminationCliTest, ADataFileIsImportedWithTheFilesTime) {
    // Point-symmetric about 5 ml: the EP is there whichever way it is located.
    std::string bytes;
    for (int i = 0; i <= 20; ++i) {
        const double volume = 0.5 * i;
        const double mv = 200.0 * std::tanh(2.0 * (volume - 5.0));
        char line[64];
        std::snprintf(line, sizeof line, "%.3f %.3f\r\n", volume, mv);
        bytes += line;
    }
    {
        QFile file(Path("old.dat"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    const QDateTime made = QDateTime::fromString("2026-05-01T12:00:00Z", Qt::ISODate);
    {
        QFile file(Path("old.dat"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(made, QFileDevice::FileModificationTime));
    }
    const Outcome imported = Run({"import", Path("old.dat"), "--method", "Acid", "--sample-id",
                                  "archive-3", "--sample-size", "5"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const std::int64_t id = IdIn(imported.out);
    ASSERT_GT(id, 0) << imported.out;

    const Determination d = Load(id);
    EXPECT_TRUE(d.header.imported);
    EXPECT_EQ(d.header.sampleId, "archive-3");
    EXPECT_EQ(d.header.methodName, "Acid");
    EXPECT_EQ(d.header.startedAt, "2026-05-01T12:00:00.000Z");
    EXPECT_EQ(d.header.instrumentPort, "");
    EXPECT_EQ(d.status, DeterminationStatus::kFinished);
    ASSERT_EQ(d.points.size(), 21U);
    for (const RecordedPoint& point : d.points) {
        EXPECT_EQ(point.readAt, "");
    }
    ASSERT_EQ(d.evaluations.size(), 1U);
    EXPECT_EQ(d.evaluations[0].reason, "imported");
    ASSERT_EQ(d.evaluations[0].endpoints.size(), 1U);
    EXPECT_NEAR(d.evaluations[0].endpoints[0].volumeMl, 5.0, 1e-3);
    ASSERT_TRUE(MolPerL(d.evaluations[0]).has_value());
    EXPECT_NEAR(*MolPerL(d.evaluations[0]), 0.1, 1e-4);

    const Outcome points = Run({"db", "points", QString::number(id)});
    EXPECT_EQ(points.out, bytes);
}

TEST_P(DeterminationCliTest, AFileTheStrictReaderRefusesIsNotImported) {
    {
        QFile file(Path("bad.dat"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("0.000 100.000\r\n1,000 120.000\r\n");
    }
    const Outcome imported =
        Run({"import", Path("bad.dat"), "--method", "Acid", "--sample-id", "x"});
    EXPECT_EQ(imported.exitCode, 1);
    EXPECT_NE(imported.err.find(Path("bad.dat").toStdString() + ":2:"), std::string::npos)
        << imported.err;
    EXPECT_EQ(DeterminationCount(), 0);
}

TEST_P(DeterminationCliTest, AnInterruptedRunIsKeptAsStopped) {
    // A reading that jumps by tens of mV never settles to 1 mV/min: the next point comes at
    // the maximum of 10 minutes (120 ticks), long after the stop.
    SimOptions noisy = Vessel();
    noisy.noiseMv = 50.0;
    ASSERT_NO_FATAL_FAILURE(StartInstrument(noisy));
    QProcess process;
    process.start(QUORVANE_CLI_PATH,
                  Arguments({"titrate", "--method", "Acid", "--sample-id", "S-19", "--tick-ms",
                             "20", "--max", "10", "--tolerance", "1"}));
    ASSERT_TRUE(process.waitForStarted(kProcessTimeoutMs));
    // Once the first dose is on its way the determination and its first point are there.
    const auto dosing = [this] {
        const std::vector<std::string> commands = sim_->BuretteCommands();
        return std::any_of(commands.begin(), commands.end(),
                           [](const std::string& c) { return c.rfind("VDS", 0) == 0; });
    };
    while (!dosing()) {
        ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().data();
        process.waitForFinished(10);
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(kProcessTimeoutMs));
    EXPECT_EQ(process.exitCode(), 128 + SIGINT);
    const std::int64_t id = IdIn(process.readAllStandardOutput().toStdString());
    ASSERT_GT(id, 0);
    const Determination d = Load(id);
    EXPECT_EQ(d.status, DeterminationStatus::kStopped);
    EXPECT_EQ(d.faultText, "");
    EXPECT_FALSE(d.endedAt.empty());
    EXPECT_EQ(d.points.size(), 1U);
    EXPECT_EQ(d.evaluations.size(), 1U) << "what was recorded is evaluated too";
}

// Killed outright, the program can end nothing: the determination stays running with every
// point it told of, and the journal, which each point reaches first, holds those and at most
// the one being recorded.
TEST_P(DeterminationCliTest, AKilledRunKeepsEveryPointItTold) {
    ASSERT_NO_FATAL_FAILURE(StartInstrument());
    QProcess process;
    process.start(QUORVANE_CLI_PATH, Arguments({"titrate", "--method", "Acid", "--sample-id",
                                                "S-22", "--tick-ms", "20"}));
    ASSERT_TRUE(process.waitForStarted(kProcessTimeoutMs));
    std::string err;
    while (err.find("point 4:") == std::string::npos) {
        ASSERT_EQ(process.state(), QProcess::Running) << err;
        process.waitForReadyRead(10);
        err += process.readAllStandardError().toStdString();
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(kProcessTimeoutMs));
    err += process.readAllStandardError().toStdString();
    int told = 0;
    for (const std::string& line : Lines(err)) {
        told += line.rfind("point ", 0) == 0 ? 1 : 0;
    }

    std::vector<DeterminationSummary> rows;
    std::string error;
    ASSERT_TRUE(store_->List({}, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1U);
    const Determination d = Load(rows[0].id);
    EXPECT_EQ(d.status, DeterminationStatus::kRunning);
    EXPECT_EQ(d.endedAt, "");
    ASSERT_GE(static_cast<int>(d.points.size()), told);
    for (std::size_t i = 0; i < d.points.size(); ++i) {
        EXPECT_EQ(d.points[i].volumeMl, 0.5 * static_cast<double>(i));
    }
    EXPECT_TRUE(d.evaluations.empty());

    const Outcome recovered = Run({"recover", "--out", Path("recovered.dat")}, false);
    ASSERT_EQ(recovered.exitCode, 0) << recovered.err;
    const std::string journal = ReadFile(Path("recovered.dat"));
    const Outcome points = Run({"db", "points", QString::number(d.id)});
    ASSERT_EQ(points.exitCode, 0) << points.err;
    EXPECT_EQ(journal.compare(0, points.out.size(), points.out), 0)
        << "the database's points begin the journal's";
    const std::size_t extra =
        Lines(journal.substr(points.out.size())).size();  // whole lines past the database's
    EXPECT_LE(extra, 1U) << journal;
}

TEST_P(DeterminationCliTest, ALinkFaultIsKeptWithItsText) {
    SimOptions vessel = Vessel();
    // Connecting and initialising send the box 123 bytes, the first point and the first
    // tick's reading 4 more: the device is lost in the first dose command.
    vessel.vanishAfterBytes = 130;
    ASSERT_NO_FATAL_FAILURE(StartInstrument(vessel));
    const Outcome titrate =
        Run({"titrate", "--method", "Acid", "--sample-id", "S-20", "--tick-ms", "5"});
    EXPECT_EQ(titrate.exitCode, 1);
    EXPECT_TRUE(sim_->HasVanished());
    const std::int64_t id = IdIn(titrate.out);
    ASSERT_GT(id, 0) << titrate.out << titrate.err;
    const Determination d = Load(id);
    EXPECT_EQ(d.status, DeterminationStatus::kFault);
    EXPECT_FALSE(d.faultText.empty());
    // The text kept is the one the run ended with on standard error.
    EXPECT_NE(titrate.err.find(d.faultText), std::string::npos) << d.faultText << "\n"
                                                                << titrate.err;
    EXPECT_EQ(d.points.size(), 1U) << "nothing is made up after the first point";
    EXPECT_EQ(d.evaluations.size(), 1U);
}

struct RefusedCase {
    const char* name;
    std::vector<const char*> args;  // OUT: a file in the test's folder
    const char* message;
};

class DeterminationRefusedTest : public DeterminationFixture,
                                 public testing::WithParamInterface<RefusedCase> {
protected:
    // SQLite only: the arguments are refused before any database is opened.
    DatabaseUrl::Kind Kind() const override { return DatabaseUrl::Kind::kSqlite; }
};

TEST_P(DeterminationRefusedTest, NothingIsSentOrRecorded) {
    ASSERT_NO_FATAL_FAILURE(StartInstrument());
    QStringList args;
    for (const char* arg : GetParam().args) {
        args << (std::string(arg) == "OUT" ? Path("out.dat") : QString(arg));
    }
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.exitCode, 2) << outcome.err;
    const std::string message = GetParam().message;
    EXPECT_NE(outcome.err.find(message), std::string::npos) << outcome.err;
    EXPECT_EQ(sim_->BytesToBox(), "");
    EXPECT_EQ(DeterminationCount(), 0);
    EXPECT_FALSE(QFile::exists(Path("out.dat")));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, DeterminationRefusedTest,
    testing::Values(
        RefusedCase{"NoSampleId", {"titrate", "--method", "Acid"}, "--method needs --sample-id"},
        RefusedCase{"UnknownMethod",
                    {"titrate", "--method", "Base", "--sample-id", "S"},
                    "titrate: --method 'Base': "},
        RefusedCase{"MethodNameIsNoPath",
                    {"titrate", "--method", "../Acid", "--sample-id", "S"},
                    "--method '../Acid': "},
        RefusedCase{"SampleSizeWithComma",
                    {"titrate", "--method", "Acid", "--sample-id", "S", "--sample-size", "1,5"},
                    "--sample-size '1,5': not a decimal number"},
        RefusedCase{"SampleSizeZero",
                    {"titrate", "--method", "Acid", "--sample-id", "S", "--sample-size", "0"},
                    "--sample-size '0': must be above zero"},
        RefusedCase{"MethodVersionNotKept",
                    {"titrate", "--method", "Acid", "--method-version", "9", "--sample-id", "S"},
                    "titrate: --method 'Acid': "},
        RefusedCase{"MethodVersionZero",
                    {"titrate", "--method", "Acid", "--method-version", "0", "--sample-id", "S"},
                    "--method-version '0': "},
        RefusedCase{"MethodVersionWithoutMethod",
                    {"titrate", "--out", "OUT", "--method-version", "1"},
                    "--method-version needs --method"},
        RefusedCase{"SampleWithoutMethod",
                    {"titrate", "--out", "OUT", "--sample-id", "S"},
                    "--sample-id needs --method"},
        RefusedCase{"MethodTwice",
                    {"titrate", "--method", "Acid", "--method", "Acid", "--sample-id", "S"},
                    "--method is given more than once"},
        RefusedCase{"DoseOutsideItsLimits",
                    {"titrate", "--method", "Acid", "--sample-id", "S", "--dose", "11"},
                    "--dose '11': must be between 0.01 and 10"},
        RefusedCase{"ImportWithoutFile",
                    {"import", "--method", "Acid", "--sample-id", "S"},
                    "expected one DATAFILE"},
        RefusedCase{
            "ImportWithoutMethod", {"import", "OUT", "--sample-id", "S"}, "needs --method NAME"},
        RefusedCase{
            "RecalcWithoutReason", {"db", "recalc", "1", "--titer", "0.9"}, "needs --reason TEXT"},
        RefusedCase{
            "RecalcBlankReason", {"db", "recalc", "1", "--reason", "  "}, "needs --reason TEXT"},
        RefusedCase{"RecalcIdNotANumber",
                    {"db", "recalc", "1x", "--reason", "r"},
                    "'1x' is not a determination id"},
        // A leading '-' makes it an option, which none is.
        RefusedCase{
            "RecalcIdNegative", {"db", "recalc", "-1", "--reason", "r"}, "Unknown option '1'"},
        RefusedCase{
            "ReportNotPdf", {"db", "report", "1", "--out", "OUT"}, "--out must name a .pdf file"},
        RefusedCase{"ReportWithoutOut", {"db", "report", "1"}, "expected one --out FILE.pdf"}),
    [](const testing::TestParamInfo<RefusedCase>& param) { return param.param.name; });

// db recalc on a determination that is there.
using RecalcTest = DeterminationCliTest;

// Refused options add no evaluation: the one it has stays the only one.
TEST_P(RecalcTest, BadOptionsAddNoEvaluation) {
    ASSERT_NO_FATAL_FAILURE(StartInstrument());
    const Outcome titrate = Run({"titrate", "--method", "Acid", "--sample-id", "S", "--sample-size",
                                 "5", "--tick-ms", "5"});
    ASSERT_EQ(titrate.exitCode, 0) << titrate.err;
    const std::int64_t id = IdIn(titrate.out);
    const std::vector<std::pair<QStringList, std::string>> cases = {
        {{"--titer", "0"}, "--titer '0': must be above zero"},
        {{"--window", "8:2"}, "--window '8:2': ends before it starts"},
        {{"--sample-ml", "5", "--sample-g", "1"}, "give either --sample-ml or --sample-g"},
        {{"--temperature", "30"}, "needs --ph-calibration"},
    };
    for (const auto& [options, message] : cases) {
        const Outcome outcome =
            Run(QStringList{"db", "recalc", QString::number(id), "--reason", "r"} + options);
        EXPECT_EQ(outcome.exitCode, 2) << message;
        EXPECT_NE(outcome.err.find(message), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(Load(id).evaluations.size(), 1U);
    const Outcome missing = Run({"db", "recalc", std::to_string(id + 1).c_str(), "--reason", "r"});
    EXPECT_EQ(missing.exitCode, 1);
}

// Each evaluation starts from the one before: what a step does not name stays as it was.
TEST_P(RecalcTest, EachEvaluationChangesOnlyWhatItNames) {
    ASSERT_NO_FATAL_FAILURE(StartInstrument());
    const Outcome titrate = Run({"titrate", "--method", "Acid", "--sample-id", "S", "--sample-size",
                                 "5", "--tick-ms", "5"});
    ASSERT_EQ(titrate.exitCode, 0) << titrate.err;
    const std::int64_t id = IdIn(titrate.out);
    const double ep = Load(id).evaluations.at(0).endpoints.at(0).volumeMl;
    struct Step {
        QStringList options;
        const char* unit;
        double expected;  // c = c(titrant) * titer * (V(EP) - blank) / V(sample), by hand
        int decimals;
    };
    const std::vector<Step> steps = {
        {{"--blank", "0.5"}, "mol/l", 0.1 * (ep - 0.5) / 5.0, -1},
        {{"--sample-ml", "10"}, "mol/l", 0.1 * (ep - 0.5) / 10.0, -1},
        {{"--result", "EP1:mmol/l:1"}, "mmol/l", 1000.0 * 0.1 * (ep - 0.5) / 10.0, 1},
        {{"--titer", "0.5"}, "mmol/l", 1000.0 * 0.1 * 0.5 * (ep - 0.5) / 10.0, 1},
        {{"--ep", "1"}, "mol/l", 0.1 * 0.5 * (ep - 0.5) / 10.0, -1},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const Outcome outcome = Run(QStringList{"db", "recalc", QString::number(id), "--reason",
                                                "step " + QString::number(i + 1)} +
                                    step.options);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const Evaluation evaluation = Load(id).evaluations.at(i + 1);
        const auto result =
            std::find_if(evaluation.results.begin(), evaluation.results.end(),
                         [&step](const RecordedResult& r) { return r.unit == step.unit; });
        ASSERT_NE(result, evaluation.results.end()) << "step " << i + 1;
        ASSERT_TRUE(result->value.has_value());
        EXPECT_NEAR(*result->value, step.expected, 1e-12 * step.expected) << "step " << i + 1;
        if (step.decimals >= 0) {
            EXPECT_EQ(result->decimals, step.decimals);
        }
    }
}

const auto kDrivers = testing::Values(DatabaseUrl::Kind::kSqlite, DatabaseUrl::Kind::kPostgres);
const auto kDriverName = [](const testing::TestParamInfo<DatabaseUrl::Kind>& param) {
    return std::string(param.param == DatabaseUrl::Kind::kSqlite ? "Sqlite" : "Postgres");
};

INSTANTIATE_TEST_SUITE_P(Drivers, DeterminationCliTest, kDrivers, kDriverName);
INSTANTIATE_TEST_SUITE_P(Drivers, RecalcTest, kDrivers, kDriverName);

}  // namespace
