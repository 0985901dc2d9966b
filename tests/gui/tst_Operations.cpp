// Changes of a whole dongle from the main window: the password change, the reset and "Save Data".
#include "ForeignHolder.h"
#include "MainWindowRig.h"

#include <QPushButton>

namespace {

// The three dongle families that the data-driven tests run against. Each family gets its own row.
enum class Kind { Hid, Plus, Legacy };

// Maps a kind to the string that FRig->Open takes: HID gives "1", Plus gives "2", and legacy gives
// "0". quitLetsASaveFinish reopens a HID dongle with the literal "1", so the two must stay in
// step.
const char* QuilSelect(Kind kind) {
    return kind == Kind::Hid ? "1" : kind == Kind::Plus ? "2" : "0";
}

// Builds a formatted dongle with no password, so OpenOn must be told not to answer a password
// dialog. Legacy dongles are always model 202. The serial defaults to 0x1111, and swap tests pass
// 0x2222 so the window's Serial text then starts with "2222".
std::unique_ptr<BenchDevice> BlankDongle(Kind kind, uint16_t identityWord, uint16_t serial = 0x1111) {
    if (kind == Kind::Legacy)
        return LegacyDongleFactory::Format(LegacyDongleProfile(identityWord, LegacyDeviceModel::Model202, serial));
    return HidDongleFactory::Format(HidDongleProfile(identityWord, serial, kind == Kind::Plus));
}

// Builds a dongle already programmed with `password`. For HID and Plus the serial is fixed at
// 0x1111. For legacy the profile's own default serial applies.
std::unique_ptr<BenchDevice> DongleWithPassword(Kind kind, uint16_t identityWord, const QString& password) {
    if (kind == Kind::Legacy)
        return LegacyWithPassword(LegacyDongleProfile(identityWord), password);
    return ProgrammedHid(HidDongleProfile(identityWord, 0x1111, kind == Kind::Plus), password, kind == Kind::Plus);
}

// Both passwords are exactly 16 characters, the shortest length the window accepts. So
// NewPassword.left(15) is one character too short.
const QString OldPassword = QStringLiteral("OldPassword12345");
const QString NewPassword = QStringLiteral("NewPassword67890");
const QString LockChanged = QStringLiteral("The lock has changed");
// Must match the window's text character for character, including the double space before the full
// stop, because the test compares it with QCOMPARE.
const QString NewPasswordRefused = QStringLiteral(
    "The password and confirm is not equal or length of new Password is less than 16 Character  .");

} // namespace

// Needed so QTest::addColumn<Kind> and QFETCH(Kind, ...) can carry the enum through test data.
Q_DECLARE_METATYPE(Kind)

class TestOperations : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowRig> FRig;
    // The bench slot of the dongle that OpenOn plugged in. Later steps use it to read the dongle's
    // image, unplug it or reach its simulation.
    std::string FSlot;

    // Adds one row per kind, giving HID, Plus and legacy variants of a test that takes only a
    // kind.
    static void AddKinds() {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("HID") << Kind::Hid;
        QTest::newRow("Plus") << Kind::Plus;
        QTest::newRow("legacy") << Kind::Legacy;
    }

    // `dongle` shown by the window, logged in with OldPassword where it has a password.
    bool OpenOn(Kind kind, std::unique_ptr<BenchDevice> dongle, bool withPassword = true) {
        // Plug hands back the slot name that Image, Unplug and With need later.
        FSlot = FRig->Bench.Plug(std::move(dongle));
        // The answer is queued before Open, because the password dialog appears while the window
        // opens and the test cannot reach it afterwards.
        if (withPassword)
            FRig->Passwords.Answer(OldPassword);
        // Success needs the window to open and then to reach Detected with key preview on. That is
        // the state in which the F2, F3 and F7 keys are handled.
        return FRig->Open(QuilSelect(kind)) &&
               FRig->WaitFor([&] { return FRig->Status() == Detected && FRig->Window->KeyPreview(); });
    }

    QLineEdit* Field(const char* name) const { return FRig->Control<QLineEdit>(name); }

    // Presses `key` and runs `act` on the modal dialog that the key opens. The result is false
    // when PressForModal reports failure.
    bool Press(Qt::Key key, const std::function<void(QWidget&)>& act) {
        return FRig->PressForModal(key, Qt::NoModifier, act);
    }

    // Clears each field before typing, so any text the dialog already shows is not merged with the
    // new value. Button2 submits; cancelWritesNothing presses Button3 instead.
    static void FillPasswords(QWidget& dialog, const QString& current, const QString& fresh, const QString& confirm) {
        const std::array<std::pair<const char*, QString>, 3> fields{
            {{"ediCurrentPass", current}, {"ediNewPass", fresh}, {"ediConfirmPass", confirm}}};
        for (const auto& [name, text] : fields) {
            auto* field = dialog.findChild<QLineEdit*>(QLatin1String(name));
            field->clear();
            QTest::keyClicks(field, text);
        }
        dialog.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    }

    // Logs in anew (Refresh, or the box for a legacy dongle), answering with `password`.
    bool LogInAgain(Kind kind, const QString& password) {
        // Remembers the count so the wait below can require exactly one new password dialog, the
        // one this login answers.
        const int showings = FRig->Passwords.Showings();
        FRig->Passwords.Answer(password);
        // A legacy dongle is logged in anew by turning cbAuto off and on again. Unchecking it
        // empties the window, as saveWritesAndShowsWhatTheDongleHolds checks.
        if (kind == Kind::Legacy) {
            FRig->Control<QCheckBox>("cbAuto")->click();
            FRig->Control<QCheckBox>("cbAuto")->click();
        } else {
            QTest::mouseClick(FRig->Control("gbRefresh"), Qt::LeftButton);
        }
        // The login counts as done only once the dialog was shown one more time, keys are handled
        // again and a serial is displayed.
        return FRig->WaitFor([&] {
            return FRig->Passwords.Showings() == showings + 1 && FRig->Window->KeyPreview() && !FRig->Serial().isEmpty();
        });
    }

private slots:
    // Qt Test runs init before every test function and every data row, so each run starts with a
    // fresh rig and bench.
    void init() { FRig = std::make_unique<WindowRig>(); }

    // The window is destroyed first, so the Overlapped check looks at the bench only after the
    // window has stopped using it.
    void cleanup() {
        FRig->Window.reset();
        QVERIFY(!FRig->Bench.Overlapped());
        FRig.reset();
    }

    void passwordChange_data() { AddKinds(); }

    // The current password, the new one twice: the dongle takes the new one, the window shows
    // nothing more, and the next login asks for the new password.
    void passwordChange() {
        QFETCH(Kind, kind);
        QVERIFY(OpenOn(kind, DongleWithPassword(kind, 0x1111, OldPassword)));
        // F2 opens the password dialog. Here the current password is right and the new one is
        // typed twice.
        QVERIFY(Press(Qt::Key_F2, [](QWidget& dialog) { FillPasswords(dialog, OldPassword, NewPassword, NewPassword); }));
        // A successful change shows no message box at all.
        QVERIFY(FRig->Boxes.Shown().empty());
        QVERIFY(!FRig->Serial().isEmpty());
        // The next login only completes if the dialog accepts NewPassword, which proves the dongle
        // now holds it.
        QVERIFY(LogInAgain(kind, NewPassword));
        QVERIFY(FRig->Boxes.Shown().empty());
    }

    void aBlankDongleTakesAnEmptyCurrentPassword_data() { AddKinds(); }

    void aBlankDongleTakesAnEmptyCurrentPassword() {
        QFETCH(Kind, kind);
        // Passing false for withPassword means no answer is queued, because a blank dongle opens
        // without a password dialog.
        QVERIFY(OpenOn(kind, BlankDongle(kind, 0x1111), false));
        // An empty QString in the current field stands for a dongle that has no password.
        QVERIFY(Press(Qt::Key_F2, [](QWidget& dialog) { FillPasswords(dialog, QString(), NewPassword, NewPassword); }));
        QVERIFY(FRig->Boxes.Shown().empty());
        QVERIFY(LogInAgain(kind, NewPassword));
    }

    // A Plus dongle without a password takes any current password.
    void aBlankPlusDongleTakesAnyCurrentPassword() {
        // "AnythingAtAll!!!" is 16 characters, so only the current password's content differs from
        // a valid entry, never its length.
        QVERIFY(OpenOn(Kind::Plus, BlankDongle(Kind::Plus, 0x1111), false));
        QVERIFY(Press(Qt::Key_F2, [](QWidget& dialog) {
            FillPasswords(dialog, QStringLiteral("AnythingAtAll!!!"), NewPassword, NewPassword);
        }));
        QVERIFY(FRig->Boxes.Shown().empty());
        QVERIFY(LogInAgain(Kind::Plus, NewPassword));
    }

    // Three refusals per kind, nine rows in all. The left(15) row gives "NewPassword6789", one
    // character short. The confirmation "NewPassword67891" differs only in its last character.
    // "WrongPassword!!!" is 16 characters, so only the current password is wrong.
    void refusedChangesWriteNothing_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("The current password is invalid.");
        for (const Kind kind : {Kind::Hid, Kind::Plus, Kind::Legacy}) {
            const char* name = kind == Kind::Hid ? "HID" : kind == Kind::Plus ? "Plus" : "legacy";
            QTest::addRow("%s, 15 characters", name)
                << kind << OldPassword << NewPassword.left(15) << NewPassword.left(15) << NewPasswordRefused;
            QTest::addRow("%s, confirmation differs", name)
                << kind << OldPassword << NewPassword << QStringLiteral("NewPassword67891") << NewPasswordRefused;
            QTest::addRow("%s, wrong current password", name)
                << kind << QStringLiteral("WrongPassword!!!") << NewPassword << NewPassword << invalid;
        }
    }

    void refusedChangesWriteNothing() {
        QFETCH(Kind, kind);
        QFETCH(QString, current);
        QFETCH(QString, fresh);
        QFETCH(QString, confirm);
        QFETCH(QString, message);
        QVERIFY(OpenOn(kind, DongleWithPassword(kind, 0x1111, OldPassword)));
        // A snapshot of the whole dongle memory, compared at the end to prove the refusal wrote
        // nothing.
        const std::string before = FRig->Bench.Image(FSlot);
        QVERIFY(Press(Qt::Key_F2, [&](QWidget& dialog) { FillPasswords(dialog, current, fresh, confirm); }));
        // Exactly one box: the refusal itself, with no second message after it.
        QCOMPARE(FRig->Boxes.Shown().size(), size_t(1));
        QCOMPARE(FRig->Boxes.Shown()[0].Text, message);
        QCOMPARE(FRig->Boxes.Shown()[0].Icon, MessageBox::Icon::Error);
        // The image must be byte-for-byte unchanged.
        QCOMPARE(FRig->Bench.Image(FSlot), before);
    }

    void cancelWritesNothing_data() { AddKinds(); }

    void cancelWritesNothing() {
        QFETCH(Kind, kind);
        QVERIFY(OpenOn(kind, DongleWithPassword(kind, 0x1111, OldPassword)));
        const std::string before = FRig->Bench.Image(FSlot);
        // Button3 closes the dialog without a change.
        QVERIFY(Press(Qt::Key_F2, [](QWidget& dialog) {
            dialog.findChild<QPushButton*>(QStringLiteral("Button3"))->click();
        }));
        QCOMPARE(FRig->Bench.Image(FSlot), before);
        QVERIFY(FRig->Boxes.Shown().empty());
        // After a cancel, the thread behind IdThreadComponent1 must be running again.
        QVERIFY(FRig->Window->IdThreadComponent1.Active());
    }

    // Six rows: each kind answered with Yes and with No.
    void reset_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("yes");
        for (const Kind kind : {Kind::Hid, Kind::Plus, Kind::Legacy}) {
            const char* name = kind == Kind::Hid ? "HID" : kind == Kind::Plus ? "Plus" : "legacy";
            QTest::addRow("%s, Yes", name) << kind << true;
            QTest::addRow("%s, No", name) << kind << false;
        }
    }

    // No leaves everything; Yes erases the dongle, which is shown blank with its Serial Number and
    // Special ID, under the model selected.
    void reset() {
        QFETCH(Kind, kind);
        QFETCH(bool, yes);
        QVERIFY(OpenOn(kind, DongleWithPassword(kind, 0x1111, OldPassword)));
        // Serial, Special ID, image and counter are captured before the reset, so each can be
        // compared afterwards.
        const QString serial = FRig->Serial();
        const QString specialId = Field("ediSpecialID")->text();
        const std::string before = FRig->Bench.Image(FSlot);
        const QString counter = Field("ediCounter")->text();
        // The answer is queued before F7 because the confirmation box is modal and appears during
        // the key press.
        FRig->Boxes.AnswerNext(yes ? MessageBox::Answer::Yes : MessageBox::Answer::No);
        QTest::keyClick(Field("ediCounter"), Qt::Key_F7);
        QVERIFY(FRig->WaitFor([&] { return FRig->Boxes.Shown().size() == 1; }));
        QCOMPARE(FRig->Boxes.Shown()[0].Text, QStringLiteral("Do you want to reset lock?"));
        // The box must offer No as its default, so pressing Enter alone never erases a dongle.
        QCOMPARE(FRig->Boxes.Shown()[0].Default, MessageBox::Answer::No);
        if (!yes) {
            // Waits for one more pass over the slot before comparing, so an unchanged image cannot
            // come from a check made too early.
            QVERIFY(FRig->WaitForPasses(FSlot, 1));
            QCOMPARE(FRig->Bench.Image(FSlot), before);
            QCOMPARE(Field("ediCounter")->text(), counter);
            QCOMPARE(FRig->Serial(), serial);
            return;
        }
        // Yes is finished once the counter reads "0", the serial is unchanged and keys are handled
        // again.
        QVERIFY(FRig->WaitFor([&] {
            return Field("ediCounter")->text() == QStringLiteral("0") && FRig->Serial() == serial &&
                   FRig->Window->KeyPreview();
        }));
        QCOMPARE(Field("ediSpecialID")->text(), specialId);
        for (const char* name : {"ediCounter", "ediTimer", "ediSpecifiedNet", "ediEXECounter"})
            QCOMPARE(Field(name)->text(), QStringLiteral("0"));
        QVERIFY(FRig->Data().isEmpty());
        // Blank now: shown without a password dialog.
        QCOMPARE(FRig->Passwords.Showings(), 1);
        // Still only the confirmation box: a successful reset adds no message.
        QCOMPARE(FRig->Boxes.Shown().size(), size_t(1));
        // Legacy dongles are skipped here; for HID and Plus the model combo must read "HID-1".
        if (kind != Kind::Legacy)
            QCOMPARE(FRig->Control<QComboBox>("ComboBox1")->currentText(), QStringLiteral("HID-1"));
        // The radio button of the dongle's own kind must be the checked one.
        QCOMPARE(FRig->Control<QRadioButton>(kind == Kind::Hid    ? "rbQuilHID"
                                             : kind == Kind::Plus ? "rbQuilPlus"
                                                                  : "rbQuil")
                     ->isChecked(),
                 true);
    }

    // Plus is left out. HID and legacy each get a row for the password change (F2), the reset (F7)
    // and the save (F3). The key travels as an int column.
    void aSwappedDongleIsNotChanged_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("key");
        for (const Kind kind : {Kind::Hid, Kind::Legacy}) {
            const char* name = kind == Kind::Hid ? "HID" : "legacy";
            QTest::addRow("%s, password", name) << kind << int(Qt::Key_F2);
            QTest::addRow("%s, reset", name) << kind << int(Qt::Key_F7);
            QTest::addRow("%s, save", name) << kind << int(Qt::Key_F3);
        }
    }

    // Another dongle in place before the change: "The lock has changed", and neither changes.
    void aSwappedDongleIsNotChanged() {
        QFETCH(Kind, kind);
        QFETCH(int, key);
        QVERIFY(OpenOn(kind, BlankDongle(kind, 0x1111), false));
        // A counter of 42 gives the save something to write, so a write to the wrong dongle would
        // show in its image.
        Field("ediCounter")->setText(QStringLiteral("42"));
        std::string second, secondImage;
        // The first dongle is unplugged before the second is plugged. The second gets identity
        // 0x2222 and serial 0x2222. Its image is taken at once, before the window can touch it.
        const auto swap = [&] {
            FRig->Bench.Unplug(FSlot);
            second = FRig->Bench.Plug(BlankDongle(kind, 0x2222, 0x2222));
            secondImage = FRig->Bench.Image(second);
        };
        if (key == Qt::Key_F3) {
            // Nothing to answer: the swap comes before the key.
            swap();
            QTest::keyClick(Field("ediCounter"), Qt::Key_F3);
        } else if (key == Qt::Key_F7) {
            // The Yes answer is queued after the swap but before F7, so the reset is confirmed and
            // must then notice the new dongle.
            swap();
            FRig->Boxes.AnswerNext(MessageBox::Answer::Yes);
            QTest::keyClick(Field("ediCounter"), Qt::Key_F7);
        } else {
            // Here the swap happens while the password dialog is already open, between reading the
            // dongle and submitting.
            QVERIFY(Press(Qt::Key_F2, [&](QWidget& dialog) {
                swap();
                FillPasswords(dialog, QString(), NewPassword, NewPassword);
            }));
        }
        // Exactly one "The lock has changed" box, whichever operation was tried.
        QVERIFY(FRig->WaitFor([&] { return FRig->BoxesWith(LockChanged) == 1; }));
        // The window then moves on to the second dongle, whose serial starts with "2222".
        QVERIFY(FRig->WaitFor([&] { return FRig->Serial().startsWith(QStringLiteral("2222")); }));
        // The second dongle's image must be as it was when plugged in.
        QCOMPARE(FRig->Bench.Image(second), secondImage);
    }

    void saveWritesAndShowsWhatTheDongleHolds_data() { AddKinds(); }

    // "007" is written as 7 and shown so; "Save Data" is disabled, and F3 writes the same again.
    void saveWritesAndShowsWhatTheDongleHolds() {
        QFETCH(Kind, kind);
        QVERIFY(OpenOn(kind, BlankDongle(kind, 0x1111), false));
        QLineEdit* counter = Field("ediCounter");
        // Focus plus selectAll makes the typed text replace the field's content instead of adding
        // to it.
        counter->setFocus();
        counter->selectAll();
        QTest::keyClicks(counter, QStringLiteral("007"));
        Field("ediTimer")->setFocus();
        Field("ediTimer")->selectAll();
        QTest::keyClicks(Field("ediTimer"), QStringLiteral("300"));
        FRig->Control<QPlainTextEdit>("ediData")->setPlainText(QStringLiteral("Saved text"));
        // Edits turn "Save Data" on, so the button is checked before it is clicked.
        QVERIFY(FRig->Control("btnChangeData")->isEnabled());
        const std::string before = FRig->Bench.Image(FSlot);
        QTest::mouseClick(FRig->Control("btnChangeData"), Qt::LeftButton);
        // The save is over when the button is disabled again and the wait label is hidden.
        QVERIFY(FRig->WaitFor([&] { return !FRig->Control("btnChangeData")->isEnabled() && FRig->Control("lblWait")->isHidden(); }));
        // "007" comes back as "7": the field shows the value read from the dongle, not the text
        // that was typed.
        QCOMPARE(counter->text(), QStringLiteral("7"));
        QCOMPARE(Field("ediTimer")->text(), QStringLiteral("300"));
        QVERIFY(FRig->Boxes.Shown().empty());
        const std::string after = FRig->Bench.Image(FSlot);
        QVERIFY(after != before);
        // The thread behind IdThreadComponent1 must be active again before the F3 below.
        QVERIFY(FRig->WaitFor([&] { return FRig->Window->IdThreadComponent1.Active(); }));
        // F3 again: the same values, once more.
        QTest::keyClick(counter, Qt::Key_F3);
        // One pass over the slot lets the second save complete before the counter is checked.
        QVERIFY(FRig->WaitForPasses(FSlot, 1));
        QCOMPARE(counter->text(), QStringLiteral("7"));
        QVERIFY(FRig->Boxes.Shown().empty());
        // What the dongle holds shows again after a new login.
        FRig->Control<QCheckBox>("cbAuto")->click();
        QVERIFY(FRig->ContentEmpty());
        FRig->Control<QCheckBox>("cbAuto")->click();
        QVERIFY(FRig->WaitFor([&] { return counter->text() == QStringLiteral("7"); }));
        QCOMPARE(Field("ediTimer")->text(), QStringLiteral("300"));
        QCOMPARE(FRig->Data(), QStringLiteral("Saved text"));
    }

    // A model 202 dongle keeps 60 characters of Data: a longer text is refused before any write.
    void saveOfDataTooLongWritesNothing() {
        QVERIFY(OpenOn(Kind::Legacy, BlankDongle(Kind::Legacy, 0x1111), false));
        // 61 characters, one more than model 202 keeps.
        FRig->Control<QPlainTextEdit>("ediData")->setPlainText(QString(61, u'd'));
        const std::string before = FRig->Bench.Image(FSlot);
        // F3 starts the save from the keyboard, in the same way as the button.
        QTest::keyClick(Field("ediCounter"), Qt::Key_F3);
        QVERIFY(FRig->WaitFor([&] { return FRig->Boxes.Shown().size() == 1; }));
        QCOMPARE(FRig->Boxes.Shown()[0].Text,
                 QStringLiteral("The Data text is longer than this dongle holds. Nothing was saved."));
        QVERIFY(FRig->WaitFor([&] { return FRig->Control("lblWait")->isHidden(); }));
        QCOMPARE(FRig->Bench.Image(FSlot), before);
        // After the refusal the button stays on, so the user can shorten the text and save again.
        QVERIFY(FRig->Control("btnChangeData")->isEnabled());
    }

    // Quit while a save writes the dongle: the save finishes before the dongle work ends, and the
    // dongle holds what was saved.
    void quitLetsASaveFinish() {
        auto dongle = HidDongleFactory::Format(HidDongleProfile(0x1111));
        // 1.5 ms of latency per dongle access stretches the save long enough for Quit to arrive
        // while it is still writing.
        dongle->Faults().LatencyUs = std::chrono::microseconds(1500);
        QVERIFY(OpenOn(Kind::Hid, std::move(dongle), false));
        FRig->Control<QPlainTextEdit>("ediData")->setPlainText(QStringLiteral("Saved before the end"));
        Field("ediCounter")->setText(QStringLiteral("1234"));
        QTest::keyClick(Field("ediCounter"), Qt::Key_F3);
        // Quit is pressed only once the window reports a write in progress.
        QVERIFY(FRig->WaitFor([&] { return FRig->Window->DongleBeingWritten(); }));
        QTest::mouseClick(FRig->Control("btnQuit"), Qt::LeftButton);
        // ShutDown must finish within 15 seconds, with the save allowed to end first.
        QVERIFY(FRig->Window->ShutDown(std::chrono::seconds(15)));
        FRig->Window.reset();
        // The latency is cleared so the reopened window reads the dongle at normal speed.
        FRig->Bench.With<SimHidDongle>(FSlot, [](SimHidDongle& d) { d.Faults().LatencyUs = {}; });
        // "1" reopens the window for a HID dongle, as QuilSelect maps Kind::Hid.
        QVERIFY(FRig->Open("1"));
        QVERIFY(FRig->WaitFor([&] { return FRig->Status() == Detected && FRig->Window->KeyPreview(); }));
        // Both the counter and the Data text must have reached the dongle before shutdown.
        QCOMPARE(Field("ediCounter")->text(), QStringLiteral("1234"));
        QCOMPARE(FRig->Data(), QStringLiteral("Saved before the end"));
        QVERIFY(FRig->Boxes.Shown().empty());
    }

    // The dongle takes every value but reads as damaged afterwards (a byte under a checksum the
    // save does not refresh was spoilt): the message names the damage, and "Save Data" stays on.
    void aSaveThatLeavesTheDongleDamagedSaysSo() {
        QVERIFY(OpenOn(Kind::Plus, DongleWithPassword(Kind::Plus, 0x1111, OldPassword)));
        Field("ediCounter")->setText(QStringLiteral("12"));
        // The low byte of the first reserved word beside the model code.
        FRig->Bench.With<SimHidDongle>(FSlot, [](SimHidDongle& dongle) { dongle.Memory()[0x17] ^= 0x5A; });
        QTest::keyClick(Field("ediCounter"), Qt::Key_F3);
        // The save reaches the dongle, and exactly one box reports the damage found afterwards.
        QVERIFY(FRig->WaitFor([&] { return FRig->Boxes.Shown().size() == 1; }));
        QCOMPARE(FRig->Boxes.Shown()[0].Text,
                 QStringLiteral("The save did not complete: the dongle holds the values shown, but it reads "
                                "as damaged."));
        QCOMPARE(FRig->Boxes.Shown()[0].Icon, MessageBox::Icon::Error);
        QVERIFY(FRig->WaitFor([&] { return FRig->Control("lblWait")->isHidden(); }));
        // The counter keeps showing 12, the value the dongle now holds.
        QCOMPARE(Field("ediCounter")->text(), QStringLiteral("12"));
        // "Save Data" stays enabled, so the user can try the save again.
        QVERIFY(FRig->Control("btnChangeData")->isEnabled());
    }

    void aSaveWaitingWhileTheDongleIsSwappedFindsTheLockChanged_data() { AddKinds(); }

    // "Save Data" waits behind another program while the dongle shown is swapped for another; a
    // pass empties the window before the save gets the device. The save checks the lock with what
    // the window showed when it was asked: "The lock has changed", nothing written, and the new
    // dongle is logged in anew.
    void aSaveWaitingWhileTheDongleIsSwappedFindsTheLockChanged() {
        QFETCH(Kind, kind);
        QVERIFY(OpenOn(kind, BlankDongle(kind, 0x1111), false));
        Field("ediCounter")->setText(QStringLiteral("12"));
        std::string second, secondImage;
        {
            // Everything in this block happens while the holder exists. It is destroyed at the
            // closing brace, after the swap, and only then can the queued save get the device.
            ForeignHolder holder;
            auto* note = FRig->Control<QLabel>("StatusPanel2");
            // F3 is pressed only once the status panel reports waiting, so the save is sure to
            // queue behind the holder.
            QVERIFY(FRig->WaitFor(
                [&] { return note->text().startsWith(QStringLiteral("Waiting for the dongles")); }));
            QTest::keyClick(Field("ediCounter"), Qt::Key_F3);
            FRig->Bench.Unplug(FSlot);
            second = FRig->Bench.Plug(BlankDongle(kind, 0x2222, 0x2222));
            secondImage = FRig->Bench.Image(second);
        }
        // The first box to appear must be the lock-changed message.
        QVERIFY(FRig->WaitFor([&] { return !FRig->Boxes.Shown().empty(); }));
        QCOMPARE(FRig->Boxes.Shown()[0].Text, LockChanged);
        QVERIFY(FRig->WaitFor([&] { return FRig->Serial().startsWith(QStringLiteral("2222-")); }));
        // No further box follows, whether from the new login or from a write.
        QCOMPARE(FRig->Boxes.Shown().size(), size_t(1));
        // "0" is the blank second dongle's counter, not the 12 typed for the first, which shows
        // the new dongle was logged in anew.
        QCOMPARE(Field("ediCounter")->text(), QStringLiteral("0"));
        QCOMPARE(FRig->Bench.Image(second), secondImage);
    }

    void saveAboveTheMaximumWritesNothing_data() { AddKinds(); }

    void saveAboveTheMaximumWritesNothing() {
        QFETCH(Kind, kind);
        QVERIFY(OpenOn(kind, BlankDongle(kind, 0x1111), false));
        // The ediSpecifiedNet field gets 11, one above the maximum of 10 that the message names.
        QLineEdit* users = Field("ediSpecifiedNet");
        users->setFocus();
        users->selectAll();
        QTest::keyClicks(users, QStringLiteral("11"));
        Field("ediCounter")->setFocus();
        Field("ediCounter")->selectAll();
        // The counter gets a valid 5, so the refusal can only come from the field that is over its
        // limit.
        QTest::keyClicks(Field("ediCounter"), QStringLiteral("5"));
        const std::string before = FRig->Bench.Image(FSlot);
        // F3 is pressed while focus is in the field that is over its limit.
        QTest::keyClick(users, Qt::Key_F3);
        QVERIFY(FRig->WaitFor([&] { return FRig->Boxes.Shown().size() == 1; }));
        QVERIFY(FRig->Boxes.Shown()[0].Text.contains(QStringLiteral("at most 10")));
        QVERIFY(FRig->WaitFor([&] { return FRig->Control("lblWait")->isHidden(); }));
        // The image is unchanged: the valid counter value was not written on its own either.
        QCOMPARE(FRig->Bench.Image(FSlot), before);
        QVERIFY(FRig->Control("btnChangeData")->isEnabled());
    }
};

// Supplies main(), which creates the application object the window needs and runs every test slot
// of TestOperations.
QTEST_MAIN(TestOperations)
#include "tst_Operations.moc"
