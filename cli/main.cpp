// quorvane-cli: the headless front end.
//   quorvane-cli [--port COMn | --device PATH] [--trace] COMMAND [ARGS...]

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/drawing_module.h"
#include "cli/method_options.h"
#include "cli/port_option.h"
#include "instrument/serial_trace.h"
#include "platform/file_kind.h"
#include "platform/version.h"

namespace {

// Goes to standard output for --help and to standard error when no command is given. In both
// places kMethodOptionsUsage is written straight after it, so the heading for the method options
// has to stay its last line. The text is kept by hand: nothing ties it to kCommands or
// IsDrawingCommand, and a command added there has to be described here too.
constexpr const char* kUsage =
    "Usage: quorvane-cli [--port COMn | --device PATH] [--trace] COMMAND [ARGS...]\n"
    "\n"
    "Commands:\n"
    "  connect                 greet the interface box and initialise the burette\n"
    "  read                    print the electrode potential in mV\n"
    "  dose ML                 dose ML millilitres (0.01 to 10)\n"
    "  titrate --out FILE [--initial ML] [--dose ML] [--min MIN] [--max MIN]\n"
    "          [--tolerance MV_PER_MIN] [--repeat N] [--tick-ms MS]\n"
    "          [--dynamic [--min-dose ML] [--target-mv MV]] [--stop-after-ep N]\n"
    "                          run one dosing run and save the points to FILE; with\n"
    "                          --dynamic each dose aims at a step of MV (default 10)\n"
    "                          between --min-dose (default 0.01) and --dose ml\n"
    "          [--mode fixed|dynamic|endpoint] [--end-mv MV | --end-ph PH] [--hold S]\n"
    "          [--max-volume ML] [--ph-calibration PH:MV,PH:MV[,...] and the other\n"
    "          pH options of analyze]\n"
    "                          --mode endpoint doses from --dose down to --min-dose ml\n"
    "                          as the reading nears MV, or PH read through the\n"
    "                          calibration, and ends once the reading has stayed\n"
    "                          there S seconds (default 10, to within 1 mV);\n"
    "                          --max-volume ends a run before it gives more than ML\n"
    "  plot DATAFILE --out FILE.png|FILE.svg [--size WxH] [--scale N] [--derivative]\n"
    "          [--endpoints [--min-slope MV_PER_ML] [--min-jump MV] [--window START:END]\n"
    "          [--method fit|parabola]]\n"
    "                          draw a data file as the titration view does, with dE/dV\n"
    "                          and the EPs on request\n"
    "  recover [--list] [--out FILE]\n"
    "                          list the titrations that did not end, or save the newest\n"
    "                          one's points to FILE\n"
    "  analyze DATAFILE [--json] [--min-slope MV_PER_ML] [--min-jump MV]\n"
    "          [--window START:END] [--method fit|parabola] [--titrant MOL_PER_L]\n"
    "          [--titer F] [--blank ML] [--ratio R] [--ep N]\n"
    "          [--sample-ml ML | --sample-g G] [--molar-mass G_PER_MOL]\n"
    "          [--ph-calibration PH:MV,PH:MV[,...]] [--temperature C]\n"
    "          [--buffer-set tech|din|nist] [--sample-temperature C]\n"
    "          [--min-slope-percent P] [--max-slope-percent P]\n"
    "          [--max-zero-offset-mv MV] [--max-buffer-residual-mv MV]\n"
    "          [--fixed TARGET[,TARGET...]] [--result FORMULA[:UNIT[:DECIMALS]]]...\n"
    "          [--unit UNIT] [--decimals N] [--density G_PER_ML]\n"
    "                          the EPs of a data file, the content and the pH at them\n"
    "  report DATAFILE --out FILE.pdf [--port-name NAME] [--setup TEXT]...\n"
    "          [the options of analyze]\n"
    "                          the titration report of a data file as a PDF\n"
    "  db list [--method M] [--sample S] [--since DATE] [--text T] [--limit N] [--json]\n"
    "                          the determinations in the results database, newest first\n"
    "  db show ID [--json]     one determination with its evaluations\n"
    "  db points ID            a determination's points, as a data file holds them\n"
    "  db export --format csv|json [the filters of db list] --out FILE\n"
    "                          the determinations with their current results, for a LIMS\n"
    "          (each db command takes --database URL: a SQLite file, sqlite:PATH or\n"
    "          postgresql://[USER[:PASSWORD]@][HOST][:PORT]/DBNAME[?host=/socket/dir])\n"
    "  method new NAME [options]\n"
    "                          save a new method (the method options below)\n"
    "  method edit NAME [options]\n"
    "                          change a method: a new version when it changed\n"
    "  method list [--json]    the methods kept, each with its newest version\n"
    "  method show NAME|FILE [--version N] [--json]\n"
    "                          a method in readable lines, or its file with --json\n"
    "  method check FILE       every problem of a method file, one a line (exit\n"
    "                          status 5 when it is not valid)\n"
    "  method assign-blank NAME --series ID | --determinations ID,ID,...\n"
    "          [--database URL]\n"
    "                          the mean blank of blank determinations becomes method\n"
    "                          NAME's blank, in a new version\n"
    "  titrate --method NAME --sample-id ID [--sample-size X] [--sample-comment TEXT]\n"
    "          [--method-version N] [--database URL] [--out FILE] [the options of\n"
    "          titrate]\n"
    "                          run with method NAME's set-up, its newest version or N\n"
    "                          (the options given change it for this run), and record\n"
    "                          the run as a determination, point by point; prints\n"
    "                          'determination ID' on standard output, after FILE with\n"
    "                          --out\n"
    "  import DATAFILE --method NAME --sample-id ID [--sample-size X]\n"
    "          [--sample-comment TEXT] [--method-version N] [--database URL]\n"
    "                          a data file as an imported determination, evaluated by\n"
    "                          the method; prints 'determination ID'\n"
    "  db recalc ID --reason TEXT [the options of analyze]\n"
    "                          evaluate again: the current evaluation's options changed\n"
    "                          by those given; the earlier evaluations stay\n"
    "  db report ID --out FILE.pdf\n"
    "                          the titration report of a determination's current\n"
    "                          evaluation\n"
    "  db verify               check the audit trail's hash chain; names the first\n"
    "                          entry changed, removed or out of order\n"
    "  db audit [--since DATE] [--json]\n"
    "                          the audit trail: who did what, when and why\n"
    "  db invalidate ID --reason TEXT\n"
    "                          mark a determination invalid; nothing is deleted\n"
    "  db review ID [--comment T]\n"
    "  db approve ID [--comment T]\n"
    "                          sign the current evaluation as reviewed, then as\n"
    "                          approved by a second user\n"
    "  db stats [the filters of db list] [--json]\n"
    "                          n, mean, s and RSD of the current results by sample and\n"
    "                          for the series, Grubbs' outlier test, results outside\n"
    "                          their method's limits\n"
    "  series run --method NAME --samples FILE.csv [--no-prompt] [--series-name N]\n"
    "          [--tick-ms MS] [--database URL] [the pH calibration options of analyze]\n"
    "                          titrate the samples of FILE (sample_id,size,unit,comment,\n"
    "                          replicates) one after the other, each replicate a\n"
    "                          determination of the series; asks for each beaker\n"
    "  series resume ID [--no-prompt] [--tick-ms MS] [the pH calibration options]\n"
    "                          go on with a stopped series; the stopped run is repeated,\n"
    "                          with the method's version the series started with\n"
    "  series list [--json]    the series, newest first, marked reviewed or approved\n"
    "  series show ID [--json] the samples, their results and statistics (n, mean, SD,\n"
    "                          RSD, Grubbs' test), marked outside the method's limits\n"
    "  series report ID --out FILE.pdf\n"
    "                          the series as one PDF\n"
    "  series review ID [--comment T]\n"
    "  series approve ID [--comment T]\n"
    "                          sign a finished series' results as reviewed, then as\n"
    "                          approved by another user; a new evaluation of one of its\n"
    "                          determinations, or one marked invalid, starts it again\n"
    "  titrant new NAME --mol-per-l C [--expiry-days D] [--rsd-limit P]\n"
    "  titrant list | titrant show NAME [--json]\n"
    "                          titrants and the history of their titers\n"
    "  titrant assign NAME --series ID | --determinations ID,ID,...\n"
    "                          assign the mean titer of titer determinations; a method\n"
    "                          with an expired titer, or one whose RSD is over the\n"
    "                          titrant's limit, does not start\n"
    "\n"
    "Options:\n"
    "  --port COMn             serial port COM1 to COM8 (default COM1)\n"
    "  --device PATH           serial device to use instead of a COM port\n"
    "  --trace                 every byte on the serial line to standard error\n"
    "                          (also QUORVANE_TRACE=1)\n"
    "  --help                  show this help\n"
    "  --version               show the version\n"
    "\n"
    "Method options (every setting of a method; one not given keeps its value):\n";

// Ties the word typed on the command line to the function that runs it. The function gets the
// arguments after that word, without the word itself, and what it returns becomes the exit status
// of the process.
struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>&);
};

// The commands that draw are not here: they run in the drawing module (cli/drawing_module.h).
constexpr Command kCommands[] = {
    {"connect", RunConnectCommand}, {"read", RunReadCommand},       {"dose", RunDoseCommand},
    {"titrate", RunTitrateCommand}, {"recover", RunRecoverCommand}, {"analyze", RunAnalyzeCommand},
    {"db", RunDbCommand},           {"import", RunImportCommand},   {"method", RunMethodCommand},
    {"series", RunSeriesCommand},   {"titrant", RunTitrantCommand},
};

// Descriptors 0, 1 and 2 that the caller left closed would go to the next files opened (the
// event queue, the port's lock file, the serial device), and text meant for a terminal would
// reach the instrument. /dev/null takes their places first. False, with errno, when it cannot.
bool ReopenClosedStandardDescriptors() {
    // The order has to be upwards, because open hands out the lowest free descriptor. With 1 and 2
    // closed, the first open yields 1 and the next yields 2; going downwards, the open meant for 2
    // would yield 1. The descriptors opened here are left open on purpose, since they hold the
    // places for as long as the process runs.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // EBADF is how fcntl says that a descriptor is not open. After any other outcome the
        // descriptor is left as the caller gave it.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lower ones are open, so the lowest free descriptor is this one.
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // errno still holds the reason from open, which main puts into its message, so nothing
        // that could change it may come before this return.
        if (opened < 0) {
            return false;
        }
        // Another number means that the place was not filled as intended, so the spare descriptor
        // is given back. errno is set after close, because close may change it and the open before
        // it succeeded and left no reason of its own.
        if (opened != fd) {
            close(opened);
            errno = EBADF;
            return false;
        }
    }
    return true;
}

}  // namespace

// Runs in a fixed order: the standard descriptors, the signal, the options before the command,
// then the command itself. The options take effect as they are read, so they are in force before
// the command starts. A command's own status is returned unchanged; the other returns are for a
// start that failed, a wrong command line, or help and version.
int main(int argc, char* argv[]) {
    // Has to come before anything that may open a file, such as an application object, the serial
    // port or the drawing module. Once another file has taken descriptor 1 or 2, it can no longer
    // be told from a real standard stream.
    if (!ReopenClosedStandardDescriptors()) {
        // Nothing took the closed descriptor: a closed standard error only fails this write.
        std::fprintf(stderr,
                     "quorvane-cli: cannot open /dev/null for a closed standard stream: %s\n",
                     SystemErrorText(errno).c_str());
        return kExitNoStandardDescriptors;
    }
    // A closed standard output or error must never end a run: the writes fail, the points
    // still reach their file.
    std::signal(SIGPIPE, SIG_IGN);
    // Declared outside the loop because it is needed afterwards, as the index of the command word.
    // The loop stops at the first word that does not begin with two dashes, so in "--trace read"
    // the option is handled here, while in "read --trace" it is passed to the command. A word with
    // a single dash, such as "-h", also stops the loop and is then looked up as a command.
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        const std::string option = argv[i];
        // Acts as soon as it is reached: options before it have been applied or refused by then,
        // and words after it are not looked at. "--help --bogus" shows the help, while "--bogus
        // --help" is refused.
        if (option == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(kMethodOptionsUsage, stdout);
            return 0;
        }
        if (option == "--version") {
            std::printf("quorvane-cli %s\n", kQuorvaneVersion);
            return 0;
        }
        // Takes no value, so the loop's own step is enough to reach the next word.
        if (option == "--trace") {
            SetSerialTrace(true);
            continue;
        }
        // The value is the next word, whatever it looks like: in "--port read" the word read is
        // taken as the port. When the option is the last word there is no value, and it falls
        // through to the message below, as does the form "--port=COM2", which equals neither name.
        if ((option == "--port" || option == "--device") && i + 1 < argc) {
            std::string error;
            const bool ok = option == "--port" ? ApplyPortOption(argv[i + 1], &error)
                                               : ApplyDeviceOption(argv[i + 1], &error);
            // A value that is refused ends the program before any command has run, so a command
            // never goes on with a port other than the one asked for.
            if (!ok) {
                std::fprintf(stderr, "quorvane-cli: %s\n", error.c_str());
                return kExitUsage;
            }
            // Steps over the value, and the loop's own step then moves to the word after it. In
            // "quorvane-cli --port COM2 read" i is 1 at the option, 2 here and 3 at the command.
            ++i;
            continue;
        }
        // Also reached by a bare "--", which begins with two dashes but matches none of the names;
        // it does not serve as an end mark for the options.
        std::fprintf(stderr, "quorvane-cli: unknown or incomplete option '%s' (see --help)\n",
                     argv[i]);
        return kExitUsage;
    }
    // Reached when there are no words at all or when options are all there is, as in "quorvane-cli
    // --trace". Unlike --help this counts as a usage error, so the text goes to standard error and
    // standard output stays empty for a script that reads it.
    if (i >= argc) {
        std::fputs(kUsage, stderr);
        std::fputs(kMethodOptionsUsage, stderr);
        return kExitUsage;
    }
    // Both are copies of the words, made before an application object exists. Qt may take
    // arguments it knows out of argv when that object is made, and the command must still see its
    // arguments as they were typed. args is empty when the command is the last word.
    const std::string name = argv[i];
    const std::vector<std::string> args(argv + i + 1, argv + argc);
    // No application object before a drawing command: the module makes its QGuiApplication.
    if (IsDrawingCommand(name, args)) {
        // The module's entry point has a C signature, so it is given the whole argv and the index
        // of the command instead of args, and cuts out the arguments again itself.
        return RunDrawingCommand(argc, argv, i);
    }
    // The names have to match exactly, including case, and abbreviations are not accepted. db and
    // series get this far for subcommands other than report: "db list" arrives with args holding
    // "list", and "db" alone arrives with args empty, which the command has to deal with itself.
    for (const Command& command : kCommands) {
        if (name == command.name) {
            // Made once the command is known and kept until it has returned, so the command runs
            // with the application object in place. QCoreApplication refers to argc and argv for
            // as long as it exists, which holds here because they belong to main.
            const QCoreApplication app(argc, argv);
            return command.run(args);
        }
    }
    // No application object has been made on this path, so the message uses plain stdio and the
    // word as it was typed.
    std::fprintf(stderr, "quorvane-cli: unknown command '%s' (see --help)\n", name.c_str());
    return kExitUsage;
}
