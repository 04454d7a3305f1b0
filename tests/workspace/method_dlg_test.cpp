/*
 * Drives the method dialog over a folder of its own for each fixture test: methods pass through
 * the fields and back, saves are judged by the status text and by what a separate store reads from
 * the folder, and refused input by its exact message. The last two tests open the dialog through
 * the view's command instead. There it is modal, so the work is done in a callback registered
 * before the command, and results are carried out in local variables. One of these compares the
 * audit trail before and after the saves.
 */
#include "workspace/method_dlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include "cli/commands.h"
#include "records/audit_trail.h"
#include "records/database.h"
#include "records/database_url.h"
#include "records/method_store.h"
#include "tests/workspace/view_fixture.h"

namespace {

Method FixedMethod() {
    Method method;
    method.name = "Acid value";
    // The store numbers versions itself: saved into an empty folder, this method is listed as v1,
    // not v4.
    method.version = 4;
    method.dosing.doseVolumeMl = 0.25;
    method.dosing.minSettleMin = 0.3;
    method.dosing.maxSettleMin = 2.5;
    method.dosing.toleranceMvPerMin = 3.0;
    method.dosing.repeat = 80;
    method.maxVolumeMl = 20.0;
    method.recognition.direction = JumpDirection::kRising;
    method.recognition.window = VolumeWindow{1.5, 19.0};
    method.titrantName = "KOH in ethanol";
    method.result.titrantMolPerL = 0.1;
    // Seven decimals, so a titer field that rounded would show up both in the text and in the
    // method read back.
    method.result.titer = 1.0023456;
    method.sampleUnit = SampleUnit::kG;
    method.molarMassGPerMol = 56.106;
    method.results.push_back({{}, ContentUnit::kMmolPerG, 3});
    method.limits.push_back({1, 0.5, 0.7});
    return method;
}

Method DynamicMethod() {
    Method method;
    method.name = "Carbonate";
    SetMethodMode(&method, DosingMode::kDynamic);
    method.dosing.minDoseMl = 0.02;
    method.dosing.targetStepMv = 15.0;
    method.dosing.stopAfterEndpointDoses = 5;
    method.recognition.method = EndpointMethod::kDerivativeParabola;
    method.recognition.rejectOutliers = false;
    method.recognition.expectedCount = 2;
    method.recognition.endpointWindows = {{4.0, 8.0}, {9.0, 15.0}};
    method.fixedEndpoints = {{FixedQuantity::kPh, 8.2}, {FixedQuantity::kPh, 4.5}};
    // Only the first operand is set. The one subtracted keeps its default, which the dialog writes
    // out as EP1, giving "EP2 - EP1:mol/l".
    ResultRequest step;
    step.formula.kind = FormulaKind::kDifference;
    step.formula.point.number = 2;
    step.unit = ContentUnit::kMolPerL;
    // The unit stays at its default and is left out of the text: the line reads "FP2", the second
    // of the two fixed pH end points above.
    ResultRequest fixed;
    fixed.formula.point = {VolumeSource::kFixedEndpoint, 2};
    method.results = {step, fixed};
    method.densityGPerMl = 1.02;
    method.calibrationRequired = true;
    method.calibrationMaxAgeH = 12.0;
    return method;
}

Method EndpointMethod() {
    Method method;
    method.name = "Redox to 450 mV";
    SetMethodMode(&method, DosingMode::kEndpoint);
    method.dosing.endPotentialMv = 450.0;
    method.dosing.endHoldS = 30.0;
    method.dosing.minDoseMl = 0.01;
    method.result.blankMl = 0.15;
    method.result.sampleMolPerTitrantMol = 5.0;
    return method;
}

class MethodDlgTest : public ::testing::Test {
protected:
    // The fixture does not create this subfolder. A test that writes a file into it by hand has to
    // save through a MethodStore first.
    std::string Folder() const { return folder_.path().toStdString() + "/methods"; }
    // Looks a field up by widget type and object name. ASSERT cannot be used in a function that
    // returns a value, so a failed lookup is reported by name and the caller still receives the
    // null pointer.
    template <typename T>
    T* Field(CMethodDlg& dialog, const char* name) {
        T* field = dialog.findChild<T*>(name);
        EXPECT_NE(field, nullptr) << name;
        return field;
    }

    QTemporaryDir folder_;
};

TEST_F(MethodDlgTest, FieldsShowTheMethodAndGiveItBack) {
    for (const Method& method : {FixedMethod(), DynamicMethod(), EndpointMethod()}) {
        CMethodDlg dialog(nullptr, Folder());
        dialog.ShowMethod(method);
        Method back;
        std::string error;
        ASSERT_TRUE(dialog.ReadMethod(&back, &error)) << method.name << ": " << error;
        // Comparing the JSON covers whatever MethodToJson writes, so a value that a field drops or
        // rounds fails here without a check of its own.
        EXPECT_EQ(MethodToJson(back), MethodToJson(method)) << method.name;
    }
    // What the fields show, as a person reads it.
    CMethodDlg dialog(nullptr, Folder());
    dialog.ShowMethod(FixedMethod());
    EXPECT_EQ(Field<QLineEdit>(dialog, "dose")->text(), "0.25");
    EXPECT_EQ(Field<QLineEdit>(dialog, "titer")->text(), "1.0023456");
    EXPECT_EQ(Field<QLineEdit>(dialog, "window")->text(), "1.5:19");
    EXPECT_EQ(Field<QPlainTextEdit>(dialog, "formulas")->toPlainText(), "EP1:mmol/g:3");
    EXPECT_EQ(Field<QPlainTextEdit>(dialog, "limits")->toPlainText(), "1:0.5:0.7");
    EXPECT_FALSE(Field<QLineEdit>(dialog, "targetStep")->isEnabled());
    // The same dialog is used again on purpose of the check: targetStep was disabled for the fixed
    // method and must become enabled when a dynamic one is shown.
    dialog.ShowMethod(DynamicMethod());
    EXPECT_EQ(Field<QLineEdit>(dialog, "fixed")->text(), "8.2pH,4.5pH");
    EXPECT_EQ(Field<QPlainTextEdit>(dialog, "formulas")->toPlainText(), "EP2 - EP1:mol/l\nFP2");
    EXPECT_TRUE(Field<QLineEdit>(dialog, "targetStep")->isEnabled());
    EXPECT_FALSE(Field<QLineEdit>(dialog, "endValue")->isEnabled());
}

TEST_F(MethodDlgTest, SaveMakesANewVersionOnlyWhenTheMethodChanged) {
    CMethodDlg dialog(nullptr, Folder());
    dialog.NewMethod();
    Field<QLineEdit>(dialog, "name")->setText("Chloride");
    Field<QComboBox>(dialog, "mode")->setCurrentIndex(1);  // dynamic
    Field<QLineEdit>(dialog, "minDose")->setText("0.05");
    Field<QLineEdit>(dialog, "titrantName")->setText("AgNO3");
    ASSERT_TRUE(dialog.Save()) << dialog.StatusText().toStdString();
    EXPECT_EQ(dialog.StatusText(), "Saved 'Chloride', version 1.");
    EXPECT_EQ(Field<QListWidget>(dialog, "methods")->count(), 1);

    // One changed value is enough for version 2. The next save, with nothing touched in between,
    // must keep that number and say "Unchanged".
    Field<QLineEdit>(dialog, "titer")->setText("0.998");
    ASSERT_TRUE(dialog.Save());
    EXPECT_EQ(dialog.StatusText(), "Saved 'Chloride', version 2.");
    ASSERT_TRUE(dialog.Save());
    EXPECT_EQ(dialog.StatusText(), "Unchanged 'Chloride', version 2.");

    // A store of its own reads version 1 from the folder, so this shows what was written and not
    // what the dialog remembers. The titer is still 1.0: saving version 2 with 0.998 left the
    // earlier version as it was.
    const MethodStore store(Folder());
    Method first;
    std::string error;
    ASSERT_TRUE(store.Load("Chloride", 1, &first, &error)) << error;
    EXPECT_DOUBLE_EQ(first.result.titer, 1.0);
    EXPECT_DOUBLE_EQ(first.dosing.minDoseMl, 0.05);
    EXPECT_TRUE(first.dosing.dynamic);
    EXPECT_EQ(first.titrantName, "AgNO3");

    // Edit takes the selected method as it is kept; New does not overwrite one by its name.
    CMethodDlg again(nullptr, Folder());
    // EditSelected works on the list's current row, so a row is chosen first. The list holds one
    // entry for Chloride although two versions are kept, and editing brings up the newer one.
    Field<QListWidget>(again, "methods")->setCurrentRow(0);
    ASSERT_TRUE(again.EditSelected());
    EXPECT_EQ(Field<QLineEdit>(again, "titer")->text(), "0.998");
    EXPECT_TRUE(Field<QLineEdit>(again, "name")->isReadOnly());
    again.NewMethod();
    Field<QLineEdit>(again, "name")->setText("Chloride");
    EXPECT_FALSE(again.Save());
    EXPECT_EQ(again.StatusText(), "Not saved: there is a method 'Chloride' already.");
}

TEST_F(MethodDlgTest, AnInvalidValueIsRefusedWithTheCheckAndNothingIsSaved) {
    // One field, the text typed into it and the full status expected. Text that cannot be read is
    // reported under the field's label ("Dose: '1,5' is not a number"); a value that reads well
    // but fails the method's checks is reported under its key ("dosing.dose_ml: 20 is outside 0.01
    // to 10").
    struct Case {
        const char* field;
        const char* text;
        const char* status;
    };
    const Case cases[] = {
        {"dose", "20", "Not saved:\ndosing.dose_ml: 20 is outside 0.01 to 10"},
        {"dose", "1,5", "Not saved:\nDose: '1,5' is not a number (write it like 1.5)"},
        {"name", "../up",
         "Not saved:\nname: a method name holds only letters, digits, blanks, "
         "'-', '_' and '.'"},
        {"minSettle", "2", "Not saved:\nsettling.min_min: 2 is outside 0.1 to 1"},
        {"fixed", "8.2pH",
         "Not saved:\ncalibration.required: a pH target reads the pH through a "
         "calibration: it must be required"},
        {"window", "5", "Not saved:\nWindow: expected START:END in ml, like 10:30"},
        {"minSlopeRatio", "0.5",
         "Not saved:\nrecognition: The slope ratio must be a number, 1 or more."},
    };
    for (const Case& c : cases) {
        CMethodDlg dialog(nullptr, Folder());
        dialog.NewMethod();
        Field<QLineEdit>(dialog, "name")->setText("M");
        // Comes after the valid name "M", so the row for the name field replaces it with "../up"
        // while every other row has only its own fault to report.
        Field<QLineEdit>(dialog, c.field)->setText(QString::fromUtf8(c.text));
        EXPECT_FALSE(dialog.Save()) << c.field;
        EXPECT_EQ(dialog.StatusText().toStdString(), c.status);
    }
    // Two faults at once are both said.
    CMethodDlg dialog(nullptr, Folder());
    Field<QLineEdit>(dialog, "name")->setText("M");
    // Reading comes before checking: only the unknown unit is named. That mg/l on the first line
    // also lacks a molar mass is not said until every line can be read.
    Field<QPlainTextEdit>(dialog, "formulas")->setPlainText("EP1:mg/l\nEP1:furlong");
    EXPECT_FALSE(dialog.Save());
    EXPECT_EQ(dialog.StatusText().toStdString(),
              "Not saved:\nResults by formula: 'EP1:furlong': unknown unit 'furlong' (mol/l, "
              "mmol/l, g/l, mg/l, mmol/g, %, ppm)");
    // Both lines now read, so the checks run and report each one by its index, counted from 0: no
    // molar mass for mg/l, and a sample in ml where % needs a weighed one.
    Field<QPlainTextEdit>(dialog, "formulas")->setPlainText("EP1:mg/l\nEP2:%");
    EXPECT_FALSE(dialog.Save());
    EXPECT_EQ(dialog.StatusText().toStdString(),
              "Not saved:\nresult.formulas[0].unit: mg/l needs result.molar_mass_g_per_mol\n"
              "result.formulas[1].unit: % needs a weighed sample (sample.unit is ml)");
    // Every dialog in this test used the same folder, so one look covers all the refused saves.
    EXPECT_TRUE(MethodStore(Folder()).List(nullptr).empty());
}

TEST_F(MethodDlgTest, TheListNamesEveryMethodAndAFileItCannotRead) {
    const MethodStore store(Folder());
    std::string error;
    ASSERT_TRUE(store.Save(FixedMethod(), nullptr, &error)) << error;
    ASSERT_TRUE(store.Save(DynamicMethod(), nullptr, &error)) << error;
    QFile broken(QString::fromStdString(Folder() + "/Broken.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Well-formed JSON with a dose below the lower limit, so the file is turned down by the range
    // check and not by the parser.
    broken.write("{\"schema\": 1, \"name\": \"Broken\", \"dosing\": {\"dose_ml\": 0}}");
    broken.close();

    // The folder is read as the dialog is built, so all three files must be there by now. The
    // broken one gets no row; the status names its path and its fault.
    CMethodDlg dialog(nullptr, Folder());
    const auto* list = Field<QListWidget>(dialog, "methods");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "Acid value (v1, fixed)");
    EXPECT_EQ(list->item(1)->text(), "Carbonate (v1, dynamic)");
    EXPECT_EQ(dialog.StatusText().toStdString(),
              Folder() + "/Broken.json: dosing.dose_ml: 0 is outside 0.01 to 10");
}

using MethodsMenuTest = ViewFixture;

TEST_F(MethodsMenuTest, ControlMethodsOpensTheDialog) {
    // An ASSERT inside the callback leaves only the callback. The flag makes the test fail as well
    // if no dialog came up.
    bool opened = false;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<CMethodDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        opened = true;
        dialog->reject();
    });
    view->OnCommand(ID_CONTROL_METHODS);
    EXPECT_TRUE(opened);
}

// The plot command, run in this process first, must leave the SQL driver (a plugin) loadable:
// the dialog's saves go into the default database's audit trail.
TEST_F(MethodsMenuTest, SavesAfterAPlotAreInTheAuditTrail) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string data = QFile::encodeName(dir.filePath(QStringLiteral("c.txt"))).toStdString();
    {
        // The inner scope closes the file, and so flushes it, before the plot command reads it.
        QFile file(QString::fromStdString(data));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("0 100\n1 150\n2 300\n3 320\n");
    }
    const std::string png = QFile::encodeName(dir.filePath(QStringLiteral("c.png"))).toStdString();
    ASSERT_EQ(RunPlotCommand({data, "--out", png}), 0);

    std::string error;
    const std::unique_ptr<Database> db = OpenDatabase(ChooseDatabaseUrl(""), &error);
    ASSERT_NE(db, nullptr) << error;
    // The trail may already hold entries, so the new ones are found by position: with 5 before,
    // they are at 5 and 6.
    std::vector<AuditEntry> before;
    ASSERT_TRUE(ReadAuditTrail(*db, "", &before, &error)) << error;

    QString created;
    QString changed;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<CMethodDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("Audited"));
        dialog->findChild<QLineEdit*>(QStringLiteral("dose"))->setText(QStringLiteral("0.1"));
        dialog->Save();
        created = dialog->StatusText();
        // Only the dose differs from the first save, which makes this version 2 and gives the
        // audit entry a difference from 0.1 to 0.2.
        dialog->findChild<QLineEdit*>(QStringLiteral("dose"))->setText(QStringLiteral("0.2"));
        dialog->Save();
        changed = dialog->StatusText();
        dialog->reject();
    });
    view->OnCommand(ID_CONTROL_METHODS);
    EXPECT_EQ(created.toStdString(), "Saved 'Audited', version 1.");
    EXPECT_EQ(changed.toStdString(), "Saved 'Audited', version 2.");

    std::vector<AuditEntry> after;
    ASSERT_TRUE(ReadAuditTrail(*db, "", &after, &error)) << error;
    // Must stop the test when it fails, since the lines below index the two new entries.
    ASSERT_EQ(after.size(), before.size() + 2);
    EXPECT_EQ(after[before.size()].action, "method created");
    EXPECT_EQ(after[before.size()].subject, "method Audited v1");
    const AuditEntry& change = after[before.size() + 1];
    EXPECT_EQ(change.action, "method changed");
    EXPECT_EQ(change.subject, "method Audited v2");
    // A key that is missing on the way yields an empty object and then 0, so the comparisons below
    // fail and print the details.
    const QJsonObject dose = QJsonDocument::fromJson(QByteArray::fromStdString(change.details))
                                 .object()["differences"]
                                 .toObject()["dosing.dose_ml"]
                                 .toObject();
    EXPECT_EQ(dose["from"].toDouble(), 0.1) << change.details;
    EXPECT_EQ(dose["to"].toDouble(), 0.2) << change.details;
}

}  // namespace
