/*
 * Builds the help page as one HTML text and shows it in a dialog with a Close button. The
 * constructor calls HelpHtml, which asks for the folders and files in use on this machine, escapes
 * them and puts them into the text, so each new dialog shows the paths as they are at that moment.
 * The text is written by hand and takes nothing from the command table: menu names, keys and
 * limits quoted in it have to be changed here when they change elsewhere.
 */
#include "app/help_dlg.h"

#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "platform/app_settings.h"
#include "records/database_url.h"
#include "records/method_store.h"
#include "titration/journal.h"

namespace {

// Width and height at opening, in Qt's device-independent pixels; the user can still resize the
// window.
constexpr QSize kHelpSize{560, 520};

}  // namespace

// Puts the page together in two steps, first the four paths and then the text with its places for
// them. The paths have to be escaped on their own beforehand: escaping the finished page would
// also turn its tags into visible text.
QString CHelpDlg::HelpHtml() {
    // Asks the settings object itself for its file, so the page names the place the settings are
    // really kept. Escaping matters because a path may hold characters that HTML reads as markup:
    // a folder named R&D goes in as R&amp;D and is shown as R&D again.
    const QString settingsFile = AppSettings().fileName().toHtmlEscaped();
    // fromStdString reads the bytes as UTF-8, here and for the two paths below, so letters outside
    // ASCII come out right only if the path functions return UTF-8.
    const QString journalFolder = QString::fromStdString(JournalDirectory()).toHtmlEscaped();
    const QString methodsFolder = QString::fromStdString(MethodDirectory()).toHtmlEscaped();
    // This is the default path, not necessarily the database in use; the sentence around %4
    // therefore adds that the settings may name another.
    const QString databaseFile = QString::fromStdString(DefaultDatabasePath()).toHtmlEscaped();
    // The numbers choose the argument, not the order of appearance: %3 comes first in the text,
    // and %1, %2 and %4 follow near its end. All four go into a single arg call, which replaces
    // them in one pass. With chained calls, a journal folder named run%2 would have its own %2
    // replaced by the settings file in the next step. The text has no other percent sign; a new
    // one followed by a digit would be taken for a place. Menu paths are written with &gt; because
    // a bare > belongs to the markup. The pieces are joined into one literal at compile time, so
    // each needs its own space where a line breaks between words.
    return QStringLiteral(
               "<h3>A titration, step by step</h3>"
               "<ol>"
               "<li><b>Control &gt; Connect</b>: choose the serial port (COM1 to COM8). The "
               "dialog shows the device each name opens and lists this machine's serial "
               "ports, so that a name can be bound to an adapter; a binding is kept when you "
               "press OK.</li>"
               "<li><b>Control &gt; Add volume</b> (the <b>+</b> key): give the volume already "
               "in the vessel, then the dose, the settling times, the tolerance and the "
               "number of doses, and press <b>Start</b>. After each dose Quorvane waits until "
               "the potential drifts less than the tolerance (in mV/min) or the maximum "
               "settling time is up, and records the point. <b>Stop</b> ends the run; no dose "
               "already given is lost from the curve.</li>"
               "<li><b>Control &gt; Save data</b>: writes the points as a text file, one line "
               "per point: volume in ml and potential in mV.</li>"
               "<li><b>File &gt; Open</b>: shows the curve of a saved data file; "
               "<b>File &gt; Export chart</b> writes the chart as shown (with the derivative, "
               "the endpoints and pH when they are on) as a PNG or SVG picture; a name without "
               "a suffix gets the one of the type chosen.</li>"
               "<li><b>Add volume</b> on the points of an opened file asks whether to continue "
               "that titration or to start a new one.</li>"
               "</ol>"
               "<h3>Dosing that follows the curve, and the answer</h3>"
               "<ul>"
               "<li><b>Dynamic dosing</b> in the Add-volume dialog chooses each dose so that the "
               "potential moves by about the target step: large doses where the curve is flat, "
               "the minimum dose across the jump; it can stop a few doses after the "
               "endpoint.</li>"
               "<li><b>View &gt; First derivative</b> and <b>View &gt; Endpoints</b> draw the "
               "analysis over the curve; <b>Control &gt; Results...</b> gives the endpoints "
               "and the sample's content, and copies them as text. There you set which jumps "
               "count (direction, how much steeper than the curve beside them, the number of "
               "EPs and a volume window for each, so that a missing EP is named, never "
               "renumbered), the result's formula (EP2 - EP1, blank - EP1, fixed endpoints "
               "such as pH 8.2), its unit and decimals.</li>"
               "<li><b>Control &gt; Calibrate electrode...</b> reads two to five buffers (typed, "
               "or named from a buffer set and read at their temperature); then "
               "<b>View &gt; pH</b> shows the curve in pH. A calibration outside its limits "
               "(slope, zero point, a buffer off the line) is kept to be looked at but reads "
               "no pH.</li>"
               "<li><b>File &gt; Export report...</b> writes a PDF with the curve, the "
               "endpoints, the result and the calibration, named after the data file unless "
               "you choose another name.</li>"
               "<li><b>Control &gt; Methods...</b> keeps named methods: the dosing, the "
               "recognition, the results with their limits and the calibration a "
               "determination needs. Saving a changed method makes a new version; the "
               "earlier ones stay readable. The files are in <tt>%3</tt> (see "
               "<tt>quorvane-cli method</tt>).</li>"
               "</ul>"
               "<h3>The simulated instrument</h3>"
               "<ul>"
               "<li>Started with <tt>--simulate</tt> (as <tt>scripts/run.sh</tt> does), Quorvane "
               "puts a simulated box, burette and electrode behind COM1.</li>"
               "<li><b>Control &gt; Calibrate electrode...</b>: each <b>Read</b> puts the "
               "simulated electrode into the buffer its row names (the pH used, at the buffers' "
               "temperature); it answers that buffer's potential with its usual lag and noise. "
               "Closing the dialog puts it back into the sample.</li>"
               "<li><b>File &gt; New</b> and <b>Control &gt; Clear data</b> put a fresh sample "
               "into the simulated vessel, so the next titration starts at the beginning of "
               "the curve.</li>"
               "</ul>"
               "<h3>Methods and determinations</h3>"
               "<ul>"
               "<li><b>Control &gt; Run method...</b> titrates a sample with a method: choose "
               "the method, give the sample's id, its size (in ml or g, as the method says) "
               "and a comment, then the volume already in the vessel. The run starts with the "
               "method's set-up and is recorded as a determination in the results database, "
               "point by point beside the journal, with how it ended and its first "
               "evaluation. <b>Add volume</b> runs as before, without a method.</li>"
               "<li><b>View &gt; Determinations...</b> lists the determinations (date, sample, "
               "method, result, status), filtered by a start date, the method, the sample id "
               "or a text. <b>Open</b> shows one's curve and endpoints in the window; "
               "<b>Compare</b> draws two or more in one chart, each in its colour; "
               "<b>Export...</b> writes the rows shown as CSV or JSON for a LIMS; "
               "<b>Report...</b> writes one's PDF from its record; <b>Recalculate...</b> "
               "evaluates one again with other options and a reason, as a new evaluation: "
               "the first always stays as the run made it.</li>"
               "<li>In the Determinations window, <b>Review...</b> and <b>Approve...</b> sign "
               "the current evaluation of the one selected as the user logged in, with an "
               "optional comment; a second person must approve what one reviewed. The "
               "<b>Review</b> column says who reviewed or approved it.</li>"
               "<li>A series of samples, each titrated as often as it asks, and titrants "
               "with the titers assigned to them are kept in the results database: see "
               "<tt>quorvane-cli series</tt> and <tt>quorvane-cli titrant</tt>.</li>"
               "<li><b>Control &gt; Series...</b> runs a series with one method: type the "
               "samples or load them from a CSV file, then <b>Run</b>; before each "
               "determination it names the next beaker (OK, or <b>Stop series</b>), and the "
               "table shows each sample's progress and results with the statistics below. "
               "<b>Resume</b> goes on with a stopped series, repeating the stopped "
               "replicate.</li>"
               "<li>The series window's <b>Stop</b> also stops the run in progress, as the "
               "run dialog's Stop does: the determination is kept as stopped, and the series "
               "stops where it was. A determination recorded in the database needs no saving "
               "to a file before the next one.</li>"
               "<li>A finished series is signed with the series window's <b>Review...</b> "
               "and <b>Approve...</b>, by two people; a new evaluation or an invalid mark of "
               "one of its determinations starts its review again.</li>"
               "<li>Every change to the results database is kept in an audit trail that "
               "Quorvane checks at start; a broken one is reported (see <tt>quorvane-cli db "
               "verify</tt> and <tt>db audit</tt>).</li>"
               "</ul>"
               "<h3>Keys</h3>"
               "<table>"
               "<tr><td><b>+</b></td><td>Add volume</td></tr>"
               "<tr><td><b>Ctrl+O</b></td><td>open a data file</td></tr>"
               "<tr><td><b>Ctrl+S</b></td><td>save data</td></tr>"
               "<tr><td><b>F1</b></td><td>this help</td></tr>"
               "<tr><td><b>Alt</b> + underlined letter</td><td>open a menu or pick an "
               "item</td></tr>"
               "</table>"
               "<h3>Where files go</h3>"
               "<ul>"
               "<li>Data files: where you save them.</li>"
               "<li>Every point is also written to a journal the moment it is measured, in "
               "<tt>%1</tt>. If Quorvane or the computer stops during a run, the next start "
               "offers the points back; <tt>quorvane-cli recover</tt> writes them to a data "
               "file.</li>"
               "<li>Settings (recent files, the last folder, port bindings, the dialogs' last "
               "values): <tt>%2</tt>.</li>"
               "<li>The results database: <tt>%4</tt>, unless the settings name "
               "another.</li>"
               "</ul>")
        .arg(journalFolder, settingsFile, methodsFolder, databaseFile);
}

// Lays out the page above the button. The widgets and the layout get this dialog as their parent,
// which deletes them with itself, so the plain new calls need no matching delete.
CHelpDlg::CHelpDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Quorvane Help"));
    auto* page = new QTextBrowser(this);
    // The object name lets code outside this class find the browser among the dialog's children,
    // with findChild for instance; renaming it breaks such a search without a compile error.
    page->setObjectName(QStringLiteral("page"));
    // Keeps the browser on this page: by default a click on a link makes it load the link's target
    // in place of the help text. The page has no links at present, so this matters once one is
    // added.
    page->setOpenLinks(false);
    // The text is set once and not refreshed; a path that changes while the dialog is open shows
    // up in the next dialog.
    page->setHtml(HelpHtml());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the button box emits rejected and never accepted for it.
    // Without this connection the button would do nothing, while Escape, which QDialog handles
    // itself, would still close the window.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Passing this installs the layout on the dialog. The widgets are stacked in the order they
    // are added, and the browser, which can grow, takes the extra height when the window is
    // enlarged.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(page);
    layout->addWidget(buttons);
    // A starting size only: resize sets no minimum or maximum, and the layout fits the page and
    // the button into whatever size follows.
    resize(kHelpSize);
}
