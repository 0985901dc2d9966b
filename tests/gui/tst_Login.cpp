// The login: password dialog, check, content display, refused passwords, the resets offered at
// login, and what a cancelled or refused login leaves usable.
#include "LoginDelays.h"
#include "MainWindowRig.h"
#include "untLockManagerHID.h"

#include <QPushButton>

namespace {

enum class Kind { Hid, Plus, Legacy };

const char* QuilSelect(Kind kind) {
    switch (kind) {
    case Kind::Hid:
        return "1";
    case Kind::Plus:
        return "2";
    case Kind::Legacy:
        break;
    }
    return "0";
}

std::unique_ptr<BenchDevice> DongleWithPassword(Kind kind, uint16_t identityWord, const QString& password) {
    if (kind == Kind::Legacy)
        return LegacyWithPassword(LegacyDongleProfile(identityWord), password);
    return ProgrammedHid(HidDongleProfile(identityWord, 0x1111, kind == Kind::Plus), password,
                         kind == Kind::Plus);
}

} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(PasswordScript::Leave)
Q_DECLARE_METATYPE(LegacyDeviceModel)

class TestLogin : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowRig> FRig;

    static void AddKinds() {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("HID") << Kind::Hid;
        QTest::newRow("Plus") << Kind::Plus;
        QTest::newRow("legacy") << Kind::Legacy;
    }

private slots:
    void init() { FRig = std::make_unique<WindowRig>(); }

    // No test may leave the facades used by two threads at once.
    void cleanup() {
        FRig->Window.reset();
        QVERIFY(!FRig->Bench.Overlapped());
        FRig.reset();
    }

    void aBlankDongleIsShownAtOnce_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<LegacyDeviceModel>("model");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("versionLabel");
        QTest::newRow("HID") << Kind::Hid << LegacyDeviceModel::Model202 << "1111-2222-3333"
                             << "5"
                             << "lblVersion3";
        QTest::newRow("Plus") << Kind::Plus << LegacyDeviceModel::Model202 << "1111-2222-3333"
                              << "12"
                              << "lblVersion3";
        QTest::newRow("legacy 202") << Kind::Legacy << LegacyDeviceModel::Model202 << "4444-5555-6666"
                                    << "Quil 2.0.2"
                                    << "lblVersion";
        QTest::newRow("legacy 230") << Kind::Legacy << LegacyDeviceModel::Model230 << "4444-5555-6666"
                                    << "Quil 2.3.0 or Later"
                                    << "lblVersion";
    }

    // No dialog: the content, "USB Dongle Detected ", the commands and the function keys at once.
    void aBlankDongleIsShownAtOnce() {
        QFETCH(Kind, kind);
        QFETCH(LegacyDeviceModel, model);
        QFETCH(QString, serial);
        QFETCH(QString, version);
        QFETCH(QString, versionLabel);
        if (kind == Kind::Legacy)
            FRig->Bench.Plug(LegacyDongleFactory::Format(LegacyDongleProfile(0x4C51, model)));
        else
            FRig->Bench.Plug(HidDongleFactory::Format(HidDongleProfile(0x5148, 0x1111, kind == Kind::Plus)));
        QVERIFY(FRig->Open(QuilSelect(kind)));
        QVERIFY(FRig->WaitFor([&] { return !FRig->Serial().isEmpty(); }));
        QCOMPARE(FRig->Serial(), serial);
        QVERIFY(FRig->WaitFor([&] { return FRig->Status() == Detected; }));
        QCOMPARE(FRig->Control<QLabel>(qPrintable(versionLabel))->text(), version);
        QCOMPARE(FRig->Control<QLineEdit>("ediCounter")->text(), QStringLiteral("0"));
        QCOMPARE(FRig->Passwords.Showings(), 0);
        QVERIFY(FRig->CommandsEnabled());
        QVERIFY2(!FRig->Control("btnChangeData")->isEnabled(), "nothing has been edited yet");
        QVERIFY(!FRig->Control<QLineEdit>("ediCounter")->isReadOnly());
        QVERIFY(FRig->Window->KeyPreview());
        QVERIFY(FRig->Control("AdvOfficeStatusBar1")->toolTip().isEmpty());
        QVERIFY(FRig->Boxes.Shown().empty());
    }

    void theRightPasswordShowsTheContent_data() { AddKinds(); }

    void theRightPasswordShowsTheContent() {
        QFETCH(Kind, kind);
        FRig->Bench.Plug(DongleWithPassword(kind, 0x5148, Password));
        FRig->Passwords.Answer(Password);
        QVERIFY(FRig->Open(QuilSelect(kind)));
        QVERIFY(FRig->WaitFor([&] { return !FRig->Serial().isEmpty(); }));
        QCOMPARE(FRig->Passwords.Showings(), 1);
        QVERIFY(FRig->WaitFor([&] { return FRig->Status() == Detected; }));
        QVERIFY(FRig->CommandsEnabled());
        QVERIFY(FRig->Window->KeyPreview());
        if (kind == Kind::Legacy) {
            QCOMPARE(FRig->Control<QLabel>("lblVersion")->text(), QStringLiteral("2.0.2"));
        } else {
            QCOMPARE(FRig->Data(), QStringLiteral("Licensed to ACME"));
            QCOMPARE(FRig->Control<QLineEdit>("ediCounter")->text(), QStringLiteral("250"));
            QCOMPARE(FRig->Control<QLineEdit>("ediSpecifiedNet")->text(), QStringLiteral("5"));
        }
        QVERIFY(FRig->Boxes.Shown().empty());
    }

    void legacyModel230ShowsItsVersionAfterThePassword() {
        FRig->Bench.Plug(
            LegacyWithPassword(LegacyDongleProfile(0x4C51, LegacyDeviceModel::Model230), Password));
        FRig->Passwords.Answer(Password);
        QVERIFY(FRig->Open("0"));
        QVERIFY(FRig->WaitFor([&] { return !FRig->Serial().isEmpty(); }));
        QCOMPARE(FRig->Control<QLabel>("lblVersion")->text(), QStringLiteral("2.3.0 or later"));
    }

    // The Data text loses blanks around it and every zero character.
    void dataIsShownClean() {
        HidProgram program;
        program.Data = std::string("   Licensed\0 to\0 ACME  \t ", 25) + std::string(3, '\0');
        FRig->Bench.Plug(HidDongleFactory::Programmed(HidDongleProfile(0x5148), program));
        QVERIFY(FRig->Open("1"));
        QVERIFY(FRig->WaitFor([&] { return !FRig->Serial().isEmpty(); }));
        QCOMPARE(FRig->Data(), QStringLiteral("Licensed to ACME"));
    }

    // Each refusal waits longer before its message: none, then the first, second and later delay,
    // with the HID wait after each; the window takes up the login again on the next pass.
    void refusedPasswordsWaitLongerEachTime() {
        FRig->Bench.Plug(DongleWithPassword(Kind::Hid, 0x5148, Password));
        for (int refusal = 0; refusal < 4; ++refusal)
            FRig->Passwords.Answer(OtherPassword);
        FRig->Passwords.Answer(Password);
        const Timing timing = TestTiming();
        QVERIFY(FRig->Open("1", timing));
        // A refused login leaves nothing shown and neither commands nor function keys usable.
        QVERIFY(FRig->WaitFor([&] { return FRig->BoxesWith(Refused) == 1; }));
        QVERIFY(FRig->ContentEmpty());
        QVERIFY(!FRig->CommandsEnabled());
        QVERIFY(!FRig->Window->KeyPreview());
        QVERIFY(FRig->WaitFor([&] { return !FRig->Serial().isEmpty(); }, 4 * Patience));
        QCOMPARE(FRig->Passwords.Showings(), 5);
        QCOMPARE(FRig->BoxesWith(Refused), 4);
        QCOMPARE(FRig->Boxes.Shown().size(), size_t(4));
        QCOMPARE(FRig->Boxes.Shown()[0].Icon, MessageBox::Icon::Error);
        QCOMPARE(FRig->Window->FailedLogins(), uint8_t(4));
        const auto& shown = FRig->Passwords.ShownAt();
        const auto& ok = FRig->Passwords.OkAt();
        for (uint8_t refusal = 0; refusal < 4; ++refusal) {
            const qint64 least = (RefusalDelay(timing, refusal) + timing.HidRefusalWait).count();
            QVERIFY2(shown[refusal + 1] - ok[refusal] >= least,
                     qPrintable(QStringLiteral("refusal %1: %2 ms, at least %3 ms")
                                    .arg(refusal + 1)
                                    .arg(shown[refusal + 1] - ok[refusal])
                                    .arg(least)));
        }
    }

    void refusalDelaysGrowAndStopAtTheirMaximum() {
        const Timing timing;
        const std::pair<uint8_t, std::chrono::milliseconds> cases[] = {
            {0, std::chrono::milliseconds(0)}, {1, timing.FirstRefusalDelay},
            {2, timing.SecondRefusalDelay},    {3, timing.LaterRefusalDelay},
            {4, timing.LaterRefusalDelay},     {255, timing.LaterRefusalDelay}};
        for (const auto& [failed, delay] : cases)
            QCOMPARE(RefusalDelay(timing, failed).count(), delay.count());
        QCOMPARE(RefusalDelay(timing, 1).count(), 2000);
        QCOMPARE(RefusalDelay(timing, 2).count(), 3000);
        QCOMPARE(RefusalDelay(timing, 3).count(), 30000);
        QCOMPARE(CountRefusal(0), uint8_t(1));
        QCOMPARE(CountRefusal(254), uint8_t(255));
        QCOMPARE(CountRefusal(255), uint8_t(255));
    }

    // During a refusal delay the window keeps painting and says why it waits, counting down; it
    // holds back the model buttons, the list and the content, but Quit ends the program at once,
    // and the delay in progress unwinds.
    void aDelayExplainsItselfAndQuitStillWorks() {
        FRig->Bench.Plug(DongleWithPassword(Kind::Hid, 0x5148, Password));
        FRig->Passwords.Answer(OtherPassword);
        FRig->Passwords.Answer(OtherPassword);
        Timing timing = TestTiming();
        timing.FirstRefusalDelay = std::chrono::seconds(20);
        QVERIFY(FRig->Open("1", timing));
        int paints = 0;
        // Counts the window's paint events while it holds input back.
        struct PaintCounter : QObject {
            QWidget& Panel;
            int& Count;
            PaintCounter(QWidget& panel, int& count) : Panel(panel), Count(count) {}
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint && !Panel.isEnabled())
                    ++Count;
                return false;
            }
        } counter(*FRig->Control("pnlTop"), paints);
        FRig->Control("pnlTop")->installEventFilter(&counter);
        auto* note = FRig->Control<QLabel>("StatusPanel2");
        // The first refusal is told at once; the second waits 20 s first.
        QVERIFY(FRig->WaitFor([&] {
            return note->text() == QStringLiteral("Password refused: the next try is possible in 20 s.") ||
                   note->text() == QStringLiteral("Password refused: the next try is possible in 19 s.");
        }));
        QVERIFY(!FRig->Control("pnlTop")->isEnabled());
        QVERIFY(!FRig->Control("GroupBox1")->isEnabled());
        FRig->Control("pnlTop")->update();
        QVERIFY(FRig->WaitFor([&] { return paints > 0; }));
        // "Please Wait ..." keeps its dark red while the panel holding it is disabled.
        QCOMPARE(FRig->Control("lblWait")->palette().color(QPalette::Disabled, QPalette::WindowText),
                 QColor(0xAA, 0x00, 0x00));
        QVERIFY(FRig->Control("btnQuit")->isEnabled());
        QVERIFY(FRig->QuitEndsTheProgramInTime());
        QCOMPARE(FRig->BoxesWith(Refused), 1);
    }

    void aShortPasswordIsNotChecked_data() {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("HID") << Kind::Hid;
        QTest::newRow("legacy") << Kind::Legacy;
        QTest::newRow("Plus 29579, checked in encoded form") << Kind::Plus;
    }

    // A warning instead of a check: no refusal, no delay, and the login is offered again. What was
    // typed counts, also where the dongle stores a longer, encoded form.
    void aShortPasswordIsNotChecked() {
        QFETCH(Kind, kind);
        FRig->Bench.Plug(DongleWithPassword(kind, 0x5148, Password));
        FRig->Passwords.Answer(QStringLiteral("ten-chars!"));
        QVERIFY(FRig->Open(QuilSelect(kind)));
        QVERIFY(FRig->WaitFor([&] { return FRig->Passwords.Showings() == 2; }));
        QCOMPARE(FRig->Boxes.Shown().size(), size_t(1));
        QCOMPARE(FRig->Boxes.Shown()[0].Text, ShortPassword);
        QCOMPARE(FRig->Boxes.Shown()[0].Icon, MessageBox::Icon::Warning);
        QCOMPARE(FRig->Window->FailedLogins(), uint8_t(0));
        QVERIFY(FRig->ContentEmpty());
        QVERIFY(!FRig->Window->KeyPreview());
    }

    void aPasswordADongleCannotKeepIsRefusedInTheDialog_data() { AddKinds(); }

    // Cut to the code page, "\u20AC" would become "?" and open a dongle whose password ends in "?":
    // the dialog refuses such a password with a message and stays open, and the dongle is not tried.
    void aPasswordADongleCannotKeepIsRefusedInTheDialog() {
        QFETCH(Kind, kind);
        FRig->Bench.Plug(DongleWithPassword(kind, 0x5148, Password.left(15) + QLatin1Char('?')));
        FRig->Passwords.WhileOpen([] {
            QApplication::activeModalWidget()
                ->findChild<QLineEdit*>(QStringLiteral("ediPassword"))
                ->setText(Password.left(15) + QChar(0x20AC));
        });
        FRig->Passwords.Answer(QString());
        // The refusal comes while the dialog stays open; the person then leaves it.
        bool openAtRefusal = false;
        FRig->Boxes.WhileShown([&](const MessageBoxRecorder::Box&) {
            auto* dialog = qobject_cast<TfrmInputPassword*>(QApplication::activeModalWidget());
            openAtRefusal = dialog != nullptr && dialog->isVisible();
            if (dialog != nullptr)
                QTimer::singleShot(0, dialog->findChild<QPushButton*>(QStringLiteral("btnCancel")),
                                   &QPushButton::click);
        });
        QVERIFY(FRig->Open(QuilSelect(kind)));
        QVERIFY(FRig->WaitFor([&] { return FRig->Boxes.Shown().size() == 1; }));
        QCOMPARE(FRig->Boxes.Shown()[0].Text,
                 QStringLiteral(
                     "Password: a character typed is not in the ISO 8859-1 (Latin-1) code page, the only "
                     "characters a dongle keeps."));
        QVERIFY(openAtRefusal);
        auto* dialog = FRig->Window->findChild<TfrmInputPassword*>();
        QVERIFY(dialog != nullptr);
        QVERIFY(FRig->WaitFor([&] { return !dialog->isVisible(); }));
        QTest::qWait(500);
        QCOMPARE(FRig->Window->FailedLogins(), uint8_t(0));
        QVERIFY(FRig->ContentEmpty());
        QVERIFY(!FRig->Window->KeyPreview());
    }

    void cancelShowsNothingAndOffersNoNewLogin_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<PasswordScript::Leave>("leave");
        for (const Kind kind : {Kind::Hid, Kind::Plus, Kind::Legacy}) {
            const char* name = kind == Kind::Hid ? "HID" : kind == Kind::Plus ? "Plus" : "legacy";
            QTest::addRow("%s, Cancel", name) << kind << PasswordScript::Leave::Cancel;
            QTest::addRow("%s, Escape", name) << kind << PasswordScript::Leave::Escape;
        }
    }

    // While the dongle stays attached: no content, no message, no second dialog, and neither the
    // commands nor the function keys act on it (F5 writes nothing).
    void cancelShowsNothingAndOffersNoNewLogin() {
        QFETCH(Kind, kind);
        QFETCH(PasswordScript::Leave, leave);
        const std::string slot = FRig->Bench.Plug(DongleWithPassword(kind, 0x5148, Password));
        FRig->Passwords.Answer(Password.left(8), leave);
        QVERIFY(FRig->Open(QuilSelect(kind)));
        QVERIFY(FRig->WaitFor([&] { return FRig->Passwords.Showings() == 1; }));
        QVERIFY(FRig->WaitForPasses(slot));
        QCOMPARE(FRig->Passwords.Showings(), 1);
        QVERIFY(FRig->Boxes.Shown().empty());
        QVERIFY(FRig->ContentEmpty());
        QVERIFY(!FRig->CommandsEnabled());
        QVERIFY(!FRig->Window->KeyPreview());
        QVERIFY(FRig->Control<QLineEdit>("ediCounter")->isReadOnly());
        const std::string before = FRig->Bench.Image(slot);
        for (const Qt::Key key : {Qt::Key_F5, Qt::Key_F2, Qt::Key_F3, Qt::Key_F7})
            QTest::keyClick(FRig->Control("ediCounter"), key);
        QVERIFY(FRig->WaitForPasses(slot, 1));
        QCOMPARE(FRig->Bench.Image(slot), before);
        QVERIFY(FRig->Boxes.Shown().empty());
        // The status bar says how to log in again.
        QCOMPARE(FRig->Control<QLabel>("StatusPanel2")->text(),
                 kind == Kind::Legacy
                     ? QStringLiteral("Login cancelled: untick and tick \"Connect to dongle automatically\" to "
                                      "log in again.")
                     : QStringLiteral("Login cancelled: press Refresh to log in again."));
        // Escape and F1 harm nothing and act all the same.
        bool aboutShown = false;
        const ModalAction closeAbout([&](QWidget* modal) {
            aboutShown = modal->windowTitle() == QStringLiteral("About");
            modal->close();
        });
        QTest::keyClick(FRig->Control("ediCounter"), Qt::Key_F1);
        QVERIFY(FRig->WaitFor([&] { return aboutShown; }));
        QTest::keyClick(FRig->Control("ediCounter"), Qt::Key_Escape);
        QCOMPARE(FRig->BoxesWith(QStringLiteral("Do you want to exit?")), 1);
    }

    // Escape counts as Cancel every time, also after an earlier login was accepted with OK.
    void escapeAfterAnAcceptedLoginShowsNothing() {
        const std::string slot = FRig->Bench.Plug(DongleWithPassword(Kind::Hid, 0x5148, Password));
        FRig->Passwords.Answer(Password);
        FRig->Passwords.Answer(Password, PasswordScript::Leave::Escape);
        QVERIFY(FRig->Open("1"));
        QVERIFY(FRig->WaitFor([&] { return !FRig->Serial().isEmpty(); }));
        auto* box = FRig->Control<QCheckBox>("cbAuto");
        box->click();
        box->click();
        QVERIFY(FRig->WaitFor([&] { return FRig->Passwords.Showings() == 2; }));
        QVERIFY(FRig->WaitForPasses(slot));
        QVERIFY(FRig->ContentEmpty());
        QVERIFY(!FRig->Window->KeyPreview());
    }

    // A Plus dongle of model code 29579 stores the encoded password: the typed text is checked
    // in that form (the dongle stores no text a person could type), and a dongle whose encoded
    // password is that of the empty text needs no dialog.
    void plusModel29579ChecksTheEncodedPassword_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("showings");
        QTest::newRow("typed password") << Password << 1;
        QTest::newRow("empty password") << QString() << 0;
    }

    void plusModel29579ChecksTheEncodedPassword() {
        QFETCH(QString, stored);
        QFETCH(int, showings);
        // A cancelled dialog before must not count against a login that needs none.
        FRig->Bench.Plug(DongleWithPassword(Kind::Hid, 0x1234, Password));
        FRig->Passwords.Answer(QString(), PasswordScript::Leave::Cancel);
        QVERIFY(FRig->Open("1"));
        QVERIFY(FRig->WaitFor([&] { return FRig->Passwords.Showings() == 1; }));
        FRig->Control<QRadioButton>("rbQuilPlus")->click();
        FRig->Bench.Plug(ProgrammedHid(HidDongleProfile(0x7A31, 0x7777, true), stored, true));
        FRig->Passwords.Answer(Password);
        QVERIFY(FRig->WaitFor([&] { return FRig->Serial() == QStringLiteral("7777-2222-3333"); }));
        QCOMPARE(FRig->Passwords.Showings(), 1 + showings);
        QCOMPARE(FRig->Control<QLabel>("lblVersion3")->text(), QStringLiteral("12"));
        QVERIFY(FRig->Boxes.Shown().empty());
    }

    void resetLockFromThePasswordDialog_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<MessageBox::Answer>("answer");
        for (const Kind kind : {Kind::Hid, Kind::Plus, Kind::Legacy}) {
            const char* name = kind == Kind::Hid ? "HID" : kind == Kind::Plus ? "Plus" : "legacy";
            QTest::addRow("%s, Yes", name) << kind << MessageBox::Answer::Yes;
            QTest::addRow("%s, No", name) << kind << MessageBox::Answer::No;
        }
    }

    // Yes: the dongle is reset and shown blank. No: nothing changes and nothing is shown.
    void resetLockFromThePasswordDialog() {
        QFETCH(Kind, kind);
        QFETCH(MessageBox::Answer, answer);
        const std::string slot = FRig->Bench.Plug(DongleWithPassword(kind, 0x5148, Password));
        FRig->Passwords.Answer(QString(), PasswordScript::Leave::ResetLock);
        FRig->Boxes.AnswerNext(answer);
        QVERIFY(FRig->Open(QuilSelect(kind)));
        QVERIFY(FRig->WaitFor([&] { return FRig->Passwords.Showings() == 1; }));
        if (answer == MessageBox::Answer::Yes) {
            QVERIFY(FRig->WaitFor([&] { return !FRig->Serial().isEmpty(); }));
            QCOMPARE(FRig->Control<QLineEdit>("ediCounter")->text(), QStringLiteral("0"));
            QVERIFY(FRig->Data().isEmpty());
            QVERIFY(FRig->WaitFor([&] { return FRig->Status() == Detected; }));
            QVERIFY(FRig->Window->KeyPreview());
            // The list names the dongle that was reset.
            if (kind != Kind::Legacy) {
                QCOMPARE(FRig->Control<QLabel>("lblNumber")->text(), QStringLiteral("Number of HID: 1"));
                QCOMPARE(FRig->Control<QComboBox>("ComboBox1")->currentText(), QStringLiteral("HID-1"));
            }
        } else {
            QVERIFY(FRig->WaitForPasses(slot));
            QVERIFY(FRig->ContentEmpty());
        }
        QCOMPARE(FRig->Passwords.Showings(), 1);
        QCOMPARE(FRig->Boxes.Shown().size(), size_t(1));
        QCOMPARE(FRig->Boxes.Shown()[0].Text, ResetQuestion);
        QCOMPARE(FRig->Boxes.Shown()[0].Icon, MessageBox::Icon::Question);
        // Enter must not erase a dongle.
        QCOMPARE(FRig->Boxes.Shown()[0].Default, MessageBox::Answer::No);
    }

    void damagedDongles_data() {
        QTest::addColumn<QString>("quilSelect");
        QTest::addColumn<uint8_t>("address");
        QTest::addColumn<bool>("specialId");
        QTest::addColumn<MessageBox::Answer>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("shownBlank");
        const QString damaged = QStringLiteral("The content of this dongle is damaged.");
        const QString specialArea =
            QStringLiteral("The special area of this dongle is damaged. The dongle cannot be used.");
        QTest::newRow("HID content, reset")
            << "1" << uint8_t(0x12) << true << MessageBox::Answer::Yes << damaged << true;
        QTest::newRow("HID content, no reset")
            << "1" << uint8_t(0x12) << true << MessageBox::Answer::No << damaged << false;
        QTest::newRow("HID content without Special ID")
            << "1" << uint8_t(0x12) << false << MessageBox::Answer::No << damaged << true;
        QTest::newRow("Plus content, reset")
            << "2" << uint8_t(0xFE) << true << MessageBox::Answer::Yes << damaged << true;
        QTest::newRow("HID special area")
            << "1" << uint8_t(0x6A) << true << MessageBox::Answer::No << specialArea << false;
    }

    // The message, then for damaged content the reset: asked for when the dongle has a Special ID,
    // done at once when it has none; a reset dongle is shown blank.
    void damagedDongles() {
        QFETCH(QString, quilSelect);
        QFETCH(uint8_t, address);
        QFETCH(bool, specialId);
        QFETCH(MessageBox::Answer, answer);
        QFETCH(QString, message);
        QFETCH(bool, shownBlank);
        HidProfile profile = HidDongleProfile(0x5148, 0x1111, quilSelect == "2");
        if (!specialId)
            profile.SpecialId.clear();
        std::unique_ptr<SimHidDongle> dongle = ProgrammedHid(profile, Password, quilSelect == "2");
        dongle->SetMemoryWord(address, dongle->MemoryWord(address) ^ 0x0001);
        const std::string slot = FRig->Bench.Plug(std::move(dongle));
        FRig->Boxes.AnswerNext(MessageBox::Answer::Ok);
        FRig->Boxes.AnswerNext(answer);
        QVERIFY(FRig->Open(qPrintable(quilSelect)));
        QVERIFY(FRig->WaitFor([&] { return FRig->BoxesWith(message) > 0; }));
        QCOMPARE(FRig->Boxes.Shown()[0].Text, message);
        QCOMPARE(FRig->Boxes.Shown()[0].Icon, MessageBox::Icon::Error);
        if (shownBlank) {
            QVERIFY(FRig->WaitFor([&] { return !FRig->Serial().isEmpty(); }));
            QCOMPARE(FRig->Control<QLineEdit>("ediCounter")->text(), QStringLiteral("0"));
            QCOMPARE(FRig->Passwords.Showings(), 0);
        } else {
            QVERIFY(FRig->WaitForPasses(slot));
            QVERIFY(FRig->ContentEmpty());
            QVERIFY(!FRig->Window->KeyPreview());
            QCOMPARE(FRig->Passwords.Showings(), 0);
            // An HID dongle's messages and question come once while it stays attached.
            QVERIFY(FRig->WaitForPasses(slot, 4));
            QCOMPARE(FRig->BoxesWith(message), 1);
        }
        const bool asked = message.contains(QStringLiteral("content")) && specialId;
        QCOMPARE(FRig->BoxesWith(ResetQuestion), asked ? 1 : 0);
        if (asked)
            QCOMPARE(FRig->Boxes.Shown()[1].Default, MessageBox::Answer::No);
    }

    // A legacy dongle whose Timer write this program cut short is shown with what it holds and a
    // message saying so; Save Data then makes it sound.
    void aLegacyChangeCutShortIsShownAndSavedSound() {
        // On a bench of its own, through the journal the window keeps: the Timer written, the change's
        // mark not yet taken off, as when the dongle is pulled there.
        const auto onScratch = [](std::unique_ptr<BenchDevice> dongle,
                                  const std::function<void(TLockManager&)>& use) {
            MemoryBench scratch;
            BenchLegacyPort port(scratch);
            RandomSource random(7);
            TLockManager manager(port, random, TLegacyChangeJournal::Default());
            const std::string slot = scratch.Plug(std::move(dongle));
            if (!manager.OpenLegacyDongle())
                return std::string();
            use(manager);
            std::string state;
            scratch.Transfer(slot, scratch.Find(slot)->PlugId, [&](BenchDevice& device) {
                state = device.Save();
                return false;
            });
            return state;
        };
        const std::string cut =
            onScratch(LegacyDongleFactory::Format(LegacyDongleProfile(0x4C51)), [](TLockManager& manager) {
                QVERIFY(!manager.RunMarked([&] { return manager.WriteTimer(500) && false; }));
                QVERIFY(manager.ChangeCutShort());
            });
        const std::string slot = FRig->Bench.Plug(LoadBenchDevice("legacy", cut));
        QVERIFY(FRig->Open("0"));
        const QString message = QStringLiteral(
            "A change to this dongle was cut short: the values shown are what it holds now, some of them "
            "perhaps old and some new. Save Data (F3) writes the values shown again; Reset erases the "
            "dongle.");
        QVERIFY(FRig->WaitFor([&] { return FRig->BoxesWith(message) == 1; }));
        QCOMPARE(FRig->Control<QLineEdit>("ediTimer")->text(), QStringLiteral("500"));
        QVERIFY(FRig->CommandsEnabled());
        QCOMPARE(FRig->BoxesWith(QStringLiteral(
                     "The special area of this dongle is damaged. The dongle cannot be used.")),
                 0);

        QTest::keyClick(FRig->Control("ediCounter"), Qt::Key_F3);
        bool sound = false;
        QVERIFY(FRig->WaitFor([&] {
            std::string state;
            FRig->Bench.With<SimLegacyDongle>(slot, [&](SimLegacyDongle& dongle) { state = dongle.Save(); });
            onScratch(LoadBenchDevice("legacy", state), [&](TLockManager& manager) {
                sound = !manager.IsDamaged() && !manager.ChangeCutShort() && manager.ReadTimer() == 500;
            });
            return sound && FRig->Control("lblWait")->isHidden();
        }));
        QCOMPARE(FRig->BoxesWith(message), 1);
    }

    // A Plus dongle left under the mark of a change cut short is named as such, with the ways out,
    // before the reset is offered.
    void aPlusChangeCutShortIsNamed() {
        MemoryBench scratch;
        BenchHidServices services(scratch);
        RandomSource random(7);
        TLockManagerHID manager(services, random);
        const std::string scratchSlot = scratch.Plug(DongleWithPassword(Kind::Plus, 0x5148, Password));
        QVERIFY(manager.FindPlusDongle(true, 0));
        QVERIFY(!manager.RunMarked([] { return false; }));
        QVERIFY(manager.ChangeCutShort());
        std::string state;
        scratch.Transfer(scratchSlot, scratch.Find(scratchSlot)->PlugId, [&](BenchDevice& device) {
            state = device.Save();
            return false;
        });
        const std::string slot = FRig->Bench.Plug(LoadBenchDevice("hid", state));
        FRig->Boxes.AnswerNext(MessageBox::Answer::Ok);
        FRig->Boxes.AnswerNext(MessageBox::Answer::No);
        QVERIFY(FRig->Open("2"));
        const QString message = QStringLiteral(
            "A change to this dongle was cut short: it cannot be shown as it is. Repeat Input Info (F8) "
            "with the same values finishes a programming cut short; Reset erases the dongle.");
        QVERIFY(FRig->WaitFor([&] { return FRig->BoxesWith(ResetQuestion) == 1; }));
        QCOMPARE(FRig->Boxes.Shown()[0].Text, message);
        QCOMPARE(FRig->BoxesWith(QStringLiteral("The content of this dongle is damaged.")), 0);
        QVERIFY(FRig->WaitForPasses(slot));
        QVERIFY(FRig->ContentEmpty());
        QCOMPARE(FRig->Passwords.Showings(), 0);
    }

    // A damaged legacy dongle gets the message on every pass and no login.
    void aDamagedLegacyDongleIsReportedOnEveryPass() {
        auto dongle = LegacyDongleFactory::Format(LegacyDongleProfile(0x4C51));
        const LegacyProfile profile = LegacyDongleProfile(0x4C51);
        for (const uint8_t logical : {26, 27})
            dongle->Poke(static_cast<uint8_t>((logical + profile.Rotation) % 128),
                         static_cast<uint8_t>(
                             dongle->Peek(static_cast<uint8_t>((logical + profile.Rotation) % 128)) ^ 0xFF));
        FRig->Bench.Plug(std::move(dongle));
        QVERIFY(FRig->Open("0"));
        const QString message =
            QStringLiteral("The special area of this dongle is damaged. The dongle cannot be used.");
        QVERIFY(FRig->WaitFor([&] { return FRig->BoxesWith(message) >= 3; }));
        QVERIFY(FRig->ContentEmpty());
        QCOMPARE(FRig->Passwords.Showings(), 0);
    }

    void whileAPersonAnswersOtherProgramsReachTheDongles_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("right");
        QTest::newRow("HID") << Kind::Hid << true;
        QTest::newRow("Plus") << Kind::Plus << true;
        QTest::newRow("legacy") << Kind::Legacy << true;
        QTest::newRow("HID refused") << Kind::Hid << false;
        QTest::newRow("legacy refused") << Kind::Legacy << false;
    }

    // The password dialog and the refusal's message wait for a person without the device mutex;
    // the login goes on with it.
    void whileAPersonAnswersOtherProgramsReachTheDongles() {
        QFETCH(Kind, kind);
        QFETCH(bool, right);
        FRig->Bench.Plug(DongleWithPassword(kind, 0x1111, Password));
        std::vector<bool> free;
        FRig->Passwords.WhileOpen([&] { free.push_back(OthersGetTheDevice()); });
        FRig->Boxes.WhileShown([&](const MessageBoxRecorder::Box&) { free.push_back(OthersGetTheDevice()); });
        FRig->Passwords.Answer(right ? Password : OtherPassword);
        QVERIFY(FRig->Open(QuilSelect(kind)));
        if (right) {
            QVERIFY(FRig->WaitFor([&] { return FRig->CommandsEnabled(); }));
            QCOMPARE(FRig->Serial(), kind == Kind::Legacy ? QStringLiteral("4444-5555-6666")
                                                          : QStringLiteral("1111-2222-3333"));
            QCOMPARE(free, std::vector<bool>{true});
        } else {
            QVERIFY(FRig->WaitFor([&] { return FRig->BoxesWith(Refused) == 1; }));
            QCOMPARE(free, (std::vector<bool>{true, true}));
        }
    }

    void aChangeMadeWhileThePasswordIsTypedIsShown_data() {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("HID") << Kind::Hid;
        QTest::newRow("Plus") << Kind::Plus;
    }

    // Another program changes the dongle while the password dialog is open: the content shown is
    // what the dongle holds once the password has been checked.
    void aChangeMadeWhileThePasswordIsTypedIsShown() {
        QFETCH(Kind, kind);
        FRig->Bench.Plug(DongleWithPassword(kind, 0x1111, Password));
        bool changed = false;
        FRig->Passwords.WhileOpen([&] {
            NamedMutex device(DeviceMutexName);
            if (!device.TryWait(std::chrono::seconds(2)))
                return;
            const DongleServices services = FRig->Bench.Services();
            TLockManagerHID other(services.Hid, services.Random);
            if (kind == Kind::Plus ? other.FindPlusDongle(true, 0) : other.FindHidDongle(true, 0)) {
                other.WriteCounter(7);
                changed = other.ReadCounter() == 7;
            }
            device.Release();
        });
        FRig->Passwords.Answer(Password);
        QVERIFY(FRig->Open(QuilSelect(kind)));
        QVERIFY(FRig->WaitFor([&] { return FRig->CommandsEnabled(); }));
        QVERIFY(changed);
        QCOMPARE(FRig->Control<QLineEdit>("ediCounter")->text(), QStringLiteral("7"));
    }

    void aDongleSwappedWhileThePasswordIsTypedIsNotShown_data() { AddKinds(); }

    // Another dongle put in the place of the one found while the password dialog is open: the
    // password is not checked against it and nothing is shown; it gets a login of its own.
    void aDongleSwappedWhileThePasswordIsTypedIsNotShown() {
        QFETCH(Kind, kind);
        const std::string first = FRig->Bench.Plug(DongleWithPassword(kind, 0x1111, Password));
        std::unique_ptr<BenchDevice> second =
            kind == Kind::Legacy
                ? LegacyWithPassword(LegacyDongleProfile(0x2222, LegacyDeviceModel::Model202, 0x9999),
                                     Password)
                : std::unique_ptr<BenchDevice>(ProgrammedHid(
                      HidDongleProfile(0x2222, 0x9999, kind == Kind::Plus), Password, kind == Kind::Plus));
        const QString secondSerial =
            kind == Kind::Legacy ? QStringLiteral("9999-5555-6666") : QStringLiteral("9999-2222-3333");
        FRig->Passwords.WhileOpen([&] {
            if (second) {
                QVERIFY(FRig->Bench.Unplug(first));
                FRig->Bench.Plug(std::move(second));
            }
        });
        FRig->Passwords.Otherwise(Password, PasswordScript::Leave::Ok);
        QVERIFY(FRig->Open(QuilSelect(kind)));
        int showingsWhenShown = -1;
        connect(FRig->Control<QLineEdit>("ediSerialNumber"), &QLineEdit::textChanged,
                [&](const QString& text) {
                    if (!text.isEmpty() && showingsWhenShown < 0)
                        showingsWhenShown = FRig->Passwords.Showings();
                });
        QVERIFY(FRig->WaitFor([&] { return FRig->Serial() == secondSerial; }));
        QCOMPARE(showingsWhenShown, 2);
        QCOMPARE(FRig->Window->FailedLogins(), uint8_t(0));
        QVERIFY(FRig->Boxes.Shown().empty());
    }

    void swappedDongleIsNotShownWithoutItsPassword_data() {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("HID") << Kind::Hid;
        QTest::newRow("legacy") << Kind::Legacy;
    }

    // A dongle put in the place of the one shown, between two passes, gets its own login: its
    // content never appears before its password has been given.
    void swappedDongleIsNotShownWithoutItsPassword() {
        QFETCH(Kind, kind);
        const std::string first = FRig->Bench.Plug(
            kind == Kind::Legacy
                ? std::unique_ptr<BenchDevice>(LegacyDongleFactory::Format(LegacyDongleProfile(0x1111)))
                : std::unique_ptr<BenchDevice>(HidDongleFactory::Format(HidDongleProfile(0x1111))));
        QVERIFY(FRig->Open(QuilSelect(kind)));
        QVERIFY(FRig->WaitFor([&] { return !FRig->Serial().isEmpty(); }));
        const std::string secondSerial = kind == Kind::Legacy ? "9999-5555-6666" : "9999-2222-3333";
        int showingsWhenShown = -1;
        connect(FRig->Control<QLineEdit>("ediSerialNumber"), &QLineEdit::textChanged,
                [&](const QString& text) {
                    if (text == QString::fromStdString(secondSerial) && showingsWhenShown < 0)
                        showingsWhenShown = FRig->Passwords.Showings();
                });
        std::unique_ptr<BenchDevice> second =
            kind == Kind::Legacy
                ? LegacyWithPassword(LegacyDongleProfile(0x2222, LegacyDeviceModel::Model202, 0x9999),
                                     Password)
                : std::unique_ptr<BenchDevice>(ProgrammedHid(HidDongleProfile(0x2222, 0x9999), Password));
        // Swapped while the passes are paused, so that no pass sees the port empty.
        FRig->Window->IdThreadComponent1.Stop();
        QVERIFY(FRig->WaitFor([&] { return !FRig->Window->DeviceBusy(); }));
        QVERIFY(FRig->Bench.Unplug(first));
        FRig->Bench.Plug(std::move(second));
        FRig->Passwords.Answer(Password);
        FRig->Window->IdThreadComponent1.Start();
        QVERIFY(FRig->WaitFor([&] { return FRig->Serial() == QString::fromStdString(secondSerial); }));
        QCOMPARE(FRig->Passwords.Showings(), 1);
        QCOMPARE(showingsWhenShown, 1);
    }
};

QTEST_MAIN(TestLogin)
#include "tst_Login.moc"
