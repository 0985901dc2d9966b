// Editing a shown dongle: the value fields' rules and colours, the function keys, and the value
// dialogs with their writes, read-backs and the lock check.
#include "MainWindowRig.h"

#include <QClipboard>
#include <QPushButton>

namespace {

// Chooses both the kind of dongle a test plugs and the model the window opens on. QuilSelect turns
// Hid into "1" and Legacy into "0"; the Plus model is never used by these tests.
enum class Family { Hid, Legacy };

// The exact text of the box expected when another dongle is put in place between opening a value
// dialog and pressing OK. The box text is compared whole, so any change to the wording must be
// made here too.
const QString LockChanged = QStringLiteral("The lock has changed");
// The exact text of the error box expected when the dongle is pulled partway through a value
// write.
const QString StoppedAnswering = QStringLiteral(
    "The write did not complete. The dongle stopped answering. Plug it in again to see what it holds.");
// The Base colour of the field that has focus. The field focus has just left turns to LeftColour
// and shows yellow text.
const QColor FocusColour(0x06, 0x82, 0xFF);
// Long enough that a value write lasts while the user leaves.
constexpr std::chrono::milliseconds SlowTransfer{40};
const QColor LeftColour(0x00, 0x00, 0x80);

// Builds a formatted, unprogrammed dongle of the family. A legacy dongle is a Model202 built with
// the given serial. The identity word appears as the first group of the shown serial, e.g. 0x2222
// gives "2222-2222-3333" for HID and "2222-5555-6666" for legacy.
std::unique_ptr<BenchDevice> BlankDongle(Family family, uint16_t identityWord, uint16_t serial = 0x1111) {
    if (family == Family::Legacy)
        return LegacyDongleFactory::Format(LegacyDongleProfile(identityWord, LegacyDeviceModel::Model202, serial));
    return HidDongleFactory::Format(HidDongleProfile(identityWord, serial));
}

// The model string that Open expects for the family.
const char* QuilSelect(Family family) {
    return family == Family::Hid ? "1" : "0";
}

// How a value dialog is left.
enum class Leave { Ok, Cancel, Escape };

// How the user leaves the program.
enum class Exit { Quit, CloseBox, Escape };

} // namespace

// These declarations let QTest::addColumn and QFETCH carry the three enums in data rows; without
// them the data columns would not compile.
Q_DECLARE_METATYPE(Family)
Q_DECLARE_METATYPE(Leave)
Q_DECLARE_METATYPE(Exit)

class TestEditing : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowRig> FRig;
    // The bench slot of the dongle the current test plugged. OpenOn sets it, or the test sets it
    // itself, and later calls to Transfers, Image and With use it.
    std::string FSlot;

    // The shared _data for tests that run once per family, with rows named "HID" and "legacy".
    static void AddFamilies() {
        QTest::addColumn<Family>("family");
        QTest::newRow("HID") << Family::Hid;
        QTest::newRow("legacy") << Family::Legacy;
    }

    // A blank dongle of the family, shown by the window.
    bool OpenOn(Family family, std::unique_ptr<BenchDevice> dongle = nullptr) {
        // A dongle passed in is plugged as given; without one, a blank dongle of the family with
        // identity word 0x1111 is plugged.
        FSlot = FRig->Bench.Plug(dongle ? std::move(dongle) : BlankDongle(family, 0x1111));
        // This is true only once the window has opened on the family's model, the status reads
        // Detected (note the trailing space) and KeyPreview is on, so the function keys already
        // act.
        return FRig->Open(QuilSelect(family)) && FRig->WaitFor([&] {
                   return FRig->Status() == QStringLiteral("USB Dongle Detected ") && FRig->Window->KeyPreview();
               });
    }

    QLineEdit* Field(const char* name) const { return FRig->Control<QLineEdit>(name); }
    // "Save Data" is btnChangeData; its enabled state is how the tests see that an edit was
    // registered.
    bool SaveEnabled() const { return FRig->Control("btnChangeData")->isEnabled(); }

    // Presses `key` and lets `act` handle the dialog that opens; false when none opened.
    bool WithDialog(Qt::Key key, Qt::KeyboardModifiers modifiers, const std::function<void(QWidget&)>& act) {
        // A dialog that has not opened within 2000 ms counts as none.
        return FRig->PressForModal(key, modifiers, act, 2000);
    }

    // A null value leaves the dialog's text as it opened; any other value is typed over the
    // selected text. The dialog is then left by Return in the field, the Cancel button or Escape.
    static void LeaveDialog(QWidget& dialog, Leave how, const QString& value = QString()) {
        auto* field = dialog.findChild<QLineEdit*>();
        if (!value.isNull()) {
            field->selectAll();
            QTest::keyClicks(field, value);
        }
        switch (how) {
        case Leave::Ok:
            QTest::keyClick(field, Qt::Key_Return);
            return;
        case Leave::Cancel:
            dialog.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
            return;
        case Leave::Escape:
            QTest::keyClick(field, Qt::Key_Escape);
            return;
        }
    }

private slots:
    // Each test function, and each data row of it, gets a fresh rig and window.
    void init() { FRig = std::make_unique<WindowRig>(); }

    // The window is destroyed first so that its threads have ended before Overlapped checks that
    // the facades were never used by two threads at once.
    void cleanup() {
        FRig->Window.reset();
        QVERIFY(!FRig->Bench.Overlapped());
        FRig.reset();
    }

    void valueFieldsKeepToTheirRange_data() { AddFamilies(); }

    // Digits only, however they come; at most 65535; never empty; each edit enables "Save Data".
    void valueFieldsKeepToTheirRange() {
        QFETCH(Family, family);
        QVERIFY(OpenOn(family));
        QVERIFY(!SaveEnabled());
        QLineEdit* counter = Field("ediCounter");
        counter->setFocus();
        counter->selectAll();
        QTest::keyClicks(counter, QStringLiteral("7000"));
        QCOMPARE(counter->text(), QStringLiteral("7000"));
        QVERIFY(SaveEnabled());
        // Typing "0" after "7000" would make 70000; the field clamps this to 65535 instead of
        // refusing the digit.
        QTest::keyClicks(counter, QStringLiteral("0"));
        QCOMPARE(counter->text(), QStringLiteral("65535"));
        // Letters, spaces and the minus sign are dropped, so the text does not change.
        QTest::keyClicks(counter, QStringLiteral("a b-"));
        QCOMPARE(counter->text(), QStringLiteral("65535"));
        // A paste holding any non-digit ("12ab") is refused whole, even over a full selection.
        QGuiApplication::clipboard()->setText(QStringLiteral("12ab"));
        counter->selectAll();
        QTest::keyClick(counter, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(counter->text(), QStringLiteral("65535"));
        QLineEdit* timer = Field("ediTimer");
        timer->setFocus();
        timer->selectAll();
        // Erasing the last character leaves "0", never an empty field.
        QTest::keyClick(timer, Qt::Key_Backspace);
        QCOMPARE(timer->text(), QStringLiteral("0"));
    }

    // While the box is clear the window shows nothing, and an emptied window's fields stay empty.
    void emptiedFieldsStayEmpty() {
        QVERIFY(OpenOn(Family::Hid));
        // Unticking cbAuto clears the window at once, and "Save Data" stays off.
        FRig->Control<QCheckBox>("cbAuto")->click();
        QVERIFY(FRig->ContentEmpty());
        QVERIFY(!SaveEnabled());
    }

    void focusColours() {
        QVERIFY(OpenOn(Family::Hid));
        QLineEdit* counter = Field("ediCounter");
        // The window must be active, or setFocus would not move focus and the palette changes
        // would not happen.
        QVERIFY(QTest::qWaitForWindowActive(FRig->Window.get()));
        counter->setFocus();
        QCOMPARE(counter->palette().color(QPalette::Base), FocusColour);
        Field("ediTimer")->setFocus();
        // Once focus has left, the field keeps LeftColour with yellow text rather than going back
        // to its default look.
        QCOMPARE(counter->palette().color(QPalette::Base), LeftColour);
        QCOMPARE(counter->palette().color(QPalette::Text), QColor(Qt::yellow));
        QCOMPARE(Field("ediTimer")->palette().color(QPalette::Base), FocusColour);
        auto* data = FRig->Control<QPlainTextEdit>("ediData");
        data->setFocus();
        QCOMPARE(data->palette().color(QPalette::Base), FocusColour);
        counter->setFocus();
        QCOMPARE(data->palette().color(QPalette::Base), LeftColour);
    }

    void functionKeysFollowTheModifierRule_data() {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("acts");
        // Plain, Shift and Ctrl+Alt presses open the dialog; Alt alone and Ctrl alone do not.
        QTest::newRow("none") << int(Qt::NoModifier) << true;
        QTest::newRow("Shift") << int(Qt::ShiftModifier) << true;
        QTest::newRow("Ctrl+Alt") << int(Qt::ControlModifier | Qt::AltModifier) << true;
        QTest::newRow("Alt") << int(Qt::AltModifier) << false;
        QTest::newRow("Ctrl") << int(Qt::ControlModifier) << false;
    }

    void functionKeysFollowTheModifierRule() {
        QFETCH(int, modifiers);
        QFETCH(bool, acts);
        QVERIFY(OpenOn(Family::Hid));
        QString caption;
        // F5 stands for every function key here; Cancel leaves the dongle unwritten, so the rows
        // differ only in whether the dialog opened.
        const bool opened = WithDialog(Qt::Key_F5, Qt::KeyboardModifiers(modifiers), [&](QWidget& dialog) {
            caption = dialog.windowTitle();
            LeaveDialog(dialog, Leave::Cancel);
        });
        QCOMPARE(opened, acts);
        if (acts)
            QCOMPARE(caption, QStringLiteral("Set Counter"));
    }

    // Before a passed login the keys change nothing: no dongle yet, and a cancelled login.
    void functionKeysNeedAPassedLogin() {
        // The window opens with no dongle plugged, so F5 finds nothing to edit.
        QVERIFY(FRig->Open("1"));
        QVERIFY(!WithDialog(Qt::Key_F5, Qt::NoModifier, [](QWidget& dialog) { dialog.close(); }));
        const QString password = QStringLiteral("Secret Password!");
        // The password-protected dongle is plugged after the window is up, and its login is
        // cancelled.
        FSlot = FRig->Bench.Plug(ProgrammedHid(HidDongleProfile(0x2222), password));
        FRig->Passwords.Answer(QString(), PasswordScript::Leave::Cancel);
        QVERIFY(FRig->WaitFor([&] { return FRig->Passwords.Showings() == 1; }));
        // Waiting for a full pass over the slot makes sure the cancelled login has settled before
        // the keys are tried.
        QVERIFY(FRig->WaitForPasses(FSlot, 1));
        for (const Qt::Key key : {Qt::Key_F4, Qt::Key_F5, Qt::Key_F6, Qt::Key_F9})
            QVERIFY(!WithDialog(key, Qt::NoModifier, [](QWidget& dialog) { dialog.close(); }));
    }

    void valueDialogsWriteAndShowWhatTheDongleHolds_data() {
        QTest::addColumn<Family>("family");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("field");
        QTest::addColumn<Leave>("leave");
        const struct {
            Qt::Key Key;
            const char* Caption;
            const char* Field;
        } values[] = {{Qt::Key_F5, "Set Counter", "ediCounter"},
                      {Qt::Key_F6, "Set Timer", "ediTimer"},
                      {Qt::Key_F4, "Change Network User", "ediSpecifiedNet"},
                      {Qt::Key_F9, "EXE Counter", "ediEXECounter"}};
        // This yields 2 families × 4 values × 3 ways out = 24 rows, named e.g. "legacy, EXE
        // Counter, Escape".
        for (const Family family : {Family::Hid, Family::Legacy})
            for (const auto& value : values)
                for (const Leave leave : {Leave::Ok, Leave::Cancel, Leave::Escape}) {
                    const char* how = leave == Leave::Ok ? "OK" : leave == Leave::Cancel ? "Cancel" : "Escape";
                    QTest::addRow("%s, %s, %s", family == Family::Hid ? "HID" : "legacy", value.Caption, how)
                        << family << int(value.Key) << QString::fromLatin1(value.Caption)
                        << QString::fromLatin1(value.Field) << leave;
                }
    }

    // The dialog opens with the field's text; OK writes and the field shows what the dongle reads
    // back ("007" shows "7"); Cancel and Escape write nothing.
    void valueDialogsWriteAndShowWhatTheDongleHolds() {
        QFETCH(Family, family);
        QFETCH(int, key);
        QFETCH(QString, caption);
        QFETCH(QString, field);
        QFETCH(Leave, leave);
        QVERIFY(OpenOn(family));
        QLineEdit* shown = Field(qPrintable(field));
        // The EXE Counter field is disabled: the program fills it, as it does after a login.
        shown->setText(QStringLiteral("007"));
        // A whole image of the dongle taken before the dialog, so that any write at all shows up.
        const std::string before = FRig->Bench.Image(FSlot);
        QString opened, title;
        QVERIFY(WithDialog(Qt::Key(key), Qt::NoModifier, [&](QWidget& dialog) {
            title = dialog.windowTitle();
            opened = dialog.findChild<QLineEdit*>()->text();
            LeaveDialog(dialog, leave);
        }));
        QCOMPARE(title, caption);
        QCOMPARE(opened, QStringLiteral("007"));
        if (leave == Leave::Ok) {
            QCOMPARE(shown->text(), QStringLiteral("7"));
            QVERIFY(FRig->Bench.Image(FSlot) != before);
        } else {
            QCOMPARE(shown->text(), QStringLiteral("007"));
            QCOMPARE(FRig->Bench.Image(FSlot), before);
        }
        // No path through a value dialog may show a box, and the keys must still be live
        // afterwards.
        QVERIFY(FRig->Boxes.Shown().empty());
        QVERIFY(FRig->Window->KeyPreview());
    }

    // A model 202 dongle keeps one byte of Network Users: the dialog stops at 255.
    void legacy202NetworkUsersStopAt255() {
        LegacyProfile profile = LegacyDongleProfile(0x1111);
        // The profile of a Model202 dongle whose Network Users maximum is 255.
        profile.MaxNetworkUsers = 255;
        QVERIFY(OpenOn(Family::Legacy, LegacyDongleFactory::Format(profile)));
        QVERIFY(WithDialog(Qt::Key_F4, Qt::NoModifier, [&](QWidget& dialog) {
            LeaveDialog(dialog, Leave::Ok, QStringLiteral("300"));
        }));
        QCOMPARE(Field("ediSpecifiedNet")->text(), QStringLiteral("255"));
    }

    void networkUsersAboveTheMaximum_data() { AddFamilies(); }

    // Refused by the dongle without a word: the field shows the value it keeps.
    void networkUsersAboveTheMaximum() {
        QFETCH(Family, family);
        QVERIFY(OpenOn(family));
        // A blank dongle's maximum is 10, so 11 is the smallest value above it.
        QCOMPARE(Field("ediMaxNet")->text(), QStringLiteral("10"));
        const std::string before = FRig->Bench.Image(FSlot);
        QVERIFY(WithDialog(Qt::Key_F4, Qt::NoModifier, [&](QWidget& dialog) {
            LeaveDialog(dialog, Leave::Ok, QStringLiteral("11"));
        }));
        // The field shows 0, the value the blank dongle still holds, and the image proves nothing
        // was written.
        QCOMPARE(Field("ediSpecifiedNet")->text(), QStringLiteral("0"));
        QCOMPARE(FRig->Bench.Image(FSlot), before);
        QVERIFY(FRig->Boxes.Shown().empty());
    }

    void aDonglePulledDuringAWriteIsForgotten_data() { AddFamilies(); }

    // A dongle pulled halfway through a write is not shown with a value it never answered: the
    // window forgets it, says that the write did not complete, and the passes find no dongle.
    void aDonglePulledDuringAWriteIsForgotten() {
        QFETCH(Family, family);
        QVERIFY(OpenOn(family));
        // How many transfers a whole Counter write takes.
        uint64_t start = 0;
        QVERIFY(WithDialog(Qt::Key_F5, Qt::NoModifier, [&](QWidget& dialog) {
            // The count is taken inside the dialog, just before OK, so the difference covers only
            // the write and its read-back.
            start = FRig->Bench.Transfers(FSlot);
            LeaveDialog(dialog, Leave::Ok, QStringLiteral("42"));
        }));
        QCOMPARE(Field("ediCounter")->text(), QStringLiteral("42"));
        // A dongle gets half of this, rounded down, before it is pulled: a write of 21 transfers
        // is cut after 10.
        const auto whole = static_cast<int64_t>(FRig->Bench.Transfers(FSlot) - start);
        QVERIFY(WithDialog(Qt::Key_F5, Qt::NoModifier, [&](QWidget& dialog) {
            // The fault is set through both simulator types, and the family's own type takes it.
            FRig->Bench.With<SimHidDongle>(
                FSlot, [&](SimHidDongle& dongle) { dongle.Faults().UnplugAfter = whole / 2; });
            FRig->Bench.With<SimLegacyDongle>(FSlot, [&](SimLegacyDongle& dongle) {
                dongle.UnplugAfter(static_cast<uint32_t>(whole / 2));
            });
            LeaveDialog(dialog, Leave::Ok, QStringLiteral("43"));
        }));
        // After the pull the window holds no values, its commands and keys are off, and exactly
        // one error box has been shown.
        QVERIFY(FRig->ContentEmpty());
        QVERIFY(!FRig->CommandsEnabled());
        QVERIFY(!FRig->Window->KeyPreview());
        QCOMPARE(FRig->Boxes.Shown().size(), size_t(1));
        QCOMPARE(FRig->Boxes.Shown()[0].Text, StoppedAnswering);
        QCOMPARE(FRig->Boxes.Shown()[0].Icon, MessageBox::Icon::Error);
        // The passes that follow find no dongle.
        QVERIFY(FRig->WaitFor([&] { return FRig->Status() == QStringLiteral("USB Dongle Not Detected "); }));
    }

    void leavingDuringAValueWriteLetsItFinish_data() {
        QTest::addColumn<Family>("family");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("field");
        QTest::addColumn<Exit>("exit");
        const std::pair<Qt::Key, const char*> values[] = {{Qt::Key_F4, "ediSpecifiedNet"},
                                                          {Qt::Key_F5, "ediCounter"},
                                                          {Qt::Key_F6, "ediTimer"},
                                                          {Qt::Key_F9, "ediEXECounter"}};
        const std::pair<Exit, const char*> exits[] = {
            {Exit::Quit, "Quit"}, {Exit::CloseBox, "close box"}, {Exit::Escape, "Escape"}};
        // Every value and every way out in each family, each value left another way in the other.
        int row = 0;
        // The row counter keeps running across families, so the exits rotate Quit, close box,
        // Escape over all eight rows. HID F4 gets Quit and F9 Quit again; legacy F4 gets the close
        // box and F6 gets Quit.
        for (const Family family : {Family::Hid, Family::Legacy})
            for (const auto& [key, field] : values) {
                const auto& [exit, how] = exits[row++ % 3];
                // The key's number in the row name is its offset from F1: Qt::Key_F9 gives "F9".
                QTest::addRow("%s, F%d, %s", family == Family::Hid ? "HID" : "legacy", key - Qt::Key_F1 + 1, how)
                    << family << int(key) << QString::fromLatin1(field) << exit;
            }
    }

    // The user leaves while a slow dongle takes a value. The close box and Escape end the program
    // once the write has finished; Quit is held back while the window is busy and ends it after.
    // Either way the dongle holds the new value, sound, when it is plugged in again.
    void leavingDuringAValueWriteLetsItFinish() {
        QFETCH(Family, family);
        QFETCH(int, key);
        QFETCH(QString, field);
        QFETCH(Exit, exit);
        QVERIFY(OpenOn(family));
        // This counts Terminated signals, to check the program ends exactly once and only after
        // the write.
        QSignalSpy ended(FRig->Window.get(), &TfrmMakeLock::Terminated);
        uint64_t atOk = 0;
        // When the dialog opens, every transfer is slowed to SlowTransfer before OK, so the write
        // of "9" is still running when the user leaves.
        const ModalAction ok([&](QWidget* dialog) {
            FRig->Bench.With<BenchDevice>(FSlot,
                                          [](BenchDevice& dongle) { dongle.SetLatency(SlowTransfer); });
            atOk = FRig->Bench.Transfers(FSlot);
            LeaveDialog(*dialog, Leave::Ok, QStringLiteral("9"));
        });
        QTest::keyClick(Field("ediCounter"), Qt::Key(key));
        // A transfer after OK proves the write has begun, and lblWait shows it has not finished.
        QVERIFY(FRig->WaitFor([&] { return ok.Acted() && FRig->Bench.Transfers(FSlot) > atOk; }));
        QVERIFY2(FRig->Control("lblWait")->isVisible(), "the write is still under way");
        switch (exit) {
        case Exit::Quit:
            QTest::mouseClick(FRig->Control("btnQuit"), Qt::LeftButton);
            // Quit during the write neither ends the program nor waits. Quit comes back enabled
            // once the write is done, and then a second Quit, answered Yes, ends it.
            QCOMPARE(ended.count(), 0);
            QVERIFY(FRig->WaitFor([&] { return FRig->Control("btnQuit")->isEnabled(); }));
            QCOMPARE(Field(qPrintable(field))->text(), QStringLiteral("9"));
            FRig->Boxes.AnswerNext(MessageBox::Answer::Yes);
            QTest::mouseClick(FRig->Control("btnQuit"), Qt::LeftButton);
            break;
        case Exit::CloseBox:
            QVERIFY(FRig->Window->close());
            break;
        case Exit::Escape:
            // Escape asks before exiting; the Yes answer is queued beforehand.
            FRig->Boxes.AnswerNext(MessageBox::Answer::Yes);
            QTest::keyClick(FRig->Window.get(), Qt::Key_Escape);
            break;
        }
        QCOMPARE(ended.count(), 1);
        // The threads must stop within 15 seconds before the window is destroyed.
        QVERIFY(FRig->Window->ShutDown(std::chrono::seconds(15)));
        FRig->Window.reset();

        // Normal speed again, so that reopening reads the dongle without delay.
        FRig->Bench.With<BenchDevice>(FSlot, [](BenchDevice& dongle) { dongle.SetLatency({}); });
        const size_t boxes = FRig->Boxes.Shown().size();
        // The same slot, opened by a new window, must show "9" without any new box, which proves
        // the interrupted exit left the dongle sound.
        QVERIFY(FRig->Open(QuilSelect(family)));
        QVERIFY(FRig->WaitFor([&] { return FRig->Window->KeyPreview(); }));
        QCOMPARE(Field(qPrintable(field))->text(), QStringLiteral("9"));
        QCOMPARE(FRig->Boxes.Shown().size(), boxes);
    }

    void aSwappedDongleIsNotWritten_data() { AddFamilies(); }

    // Another dongle in place before OK: "The lock has changed", neither dongle is written, the
    // window forgets the first and logs in to the second anew.
    void aSwappedDongleIsNotWritten() {
        QFETCH(Family, family);
        QVERIFY(OpenOn(family));
        std::string second, secondImage;
        // The swap happens while the dialog is open: the first dongle is pulled and a blank one
        // with identity 0x2222 takes its place before OK sends "42".
        QVERIFY(WithDialog(Qt::Key_F5, Qt::NoModifier, [&](QWidget& dialog) {
            FRig->Bench.Unplug(FSlot);
            second = FRig->Bench.Plug(BlankDongle(family, 0x2222, 0x2222));
            secondImage = FRig->Bench.Image(second);
            LeaveDialog(dialog, Leave::Ok, QStringLiteral("42"));
        }));
        QCOMPARE(FRig->Bench.Image(second), secondImage);
        QCOMPARE(FRig->Boxes.Shown().size(), size_t(1));
        QCOMPARE(FRig->Boxes.Shown()[0].Text, LockChanged);
        QCOMPARE(FRig->Boxes.Shown()[0].Icon, MessageBox::Icon::Error);
        const QString secondSerial =
            family == Family::Hid ? QStringLiteral("2222-2222-3333") : QStringLiteral("2222-5555-6666");
        QVERIFY(FRig->WaitFor([&] { return FRig->Serial() == secondSerial; }));
        // The counter shows the second dongle's own 0, not the 42 typed for the first; the final
        // image check shows the new login wrote nothing.
        QCOMPARE(Field("ediCounter")->text(), QStringLiteral("0"));
        QCOMPARE(FRig->Bench.Image(second), secondImage);
    }
};

// QTEST_MAIN creates the application and runs each private slot; the moc include is needed because
// the Q_OBJECT class is declared in this file.
QTEST_MAIN(TestEditing)
#include "tst_Editing.moc"
