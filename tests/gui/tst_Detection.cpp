// Detection: the passes, the status, the list of HID dongles, list selection, refresh, the check
// box and the model buttons, and how user operations wait for the device.
#include "ForeignHolder.h"
#include "MainWindowRig.h"

#include <QDir>
#include <QTemporaryDir>
#include <QToolButton>

#include <array>
#include <random>

namespace {

const QString DeviceUnusable = QStringLiteral("The dongles cannot be reached");

} // namespace

class TestDetection : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowRig> FRig;

    QComboBox* List() const { return FRig->Control<QComboBox>("ComboBox1"); }

private slots:
    void init() { FRig = std::make_unique<WindowRig>(); }

    // No test may leave the facades used by two threads at once.
    void cleanup() {
        FRig->Window.reset();
        QVERIFY(!FRig->Bench.Overlapped());
        FRig.reset();
    }

    void withoutADongleTheWindowIsEmptyAndDisabled_data() {
        QTest::addColumn<QString>("quilSelect");
        QTest::newRow("legacy") << "0";
        QTest::newRow("HID") << "1";
        QTest::newRow("Plus") << "2";
    }

    void withoutADongleTheWindowIsEmptyAndDisabled() {
        QFETCH(QString, quilSelect);
        // A dongle of another model does not count.
        FRig->Bench.Plug(quilSelect == "0"
                             ? std::unique_ptr<BenchDevice>(HidDongleFactory::Format(HidProfile{}))
                             : std::unique_ptr<BenchDevice>(LegacyDongleFactory::Format(LegacyProfile{})));
        QVERIFY(FRig->Open(qPrintable(quilSelect)));
        QVERIFY(FRig->WaitFor([&] { return FRig->Status() == NotDetected; }));
        QVERIFY(FRig->ContentEmpty());
        QVERIFY(!FRig->CommandsEnabled());
        QVERIFY(FRig->Control<QLineEdit>("ediCounter")->isReadOnly());
        QVERIFY(!FRig->Window->KeyPreview());
        QVERIFY(FRig->Control("AdvOfficeStatusBar1")
                    ->toolTip()
                    .startsWith(QStringLiteral("USB dongle is not detected.")));
        QCOMPARE(List()->count(), 0);
        QCOMPARE(FRig->Control<QLabel>("lblNumber")->text(), QStringLiteral("Number of HID:"));
        QVERIFY(FRig->Boxes.Shown().empty());
        // Escape harms nothing: it asks also while no dongle is shown (No keeps the program).
        QTest::keyClick(FRig->Control("ediCounter"), Qt::Key_Escape);
        QCOMPARE(FRig->BoxesWith(QStringLiteral("Do you want to exit?")), 1);
        QVERIFY(FRig->Window->isVisible());
    }

    // The pass logs in to the dongle found last and lists both; picking "HID-1" logs in to the
    // first one at once (here with its password), and the passes keep it.
    void twoHidDonglesAreListedAndPickedFromTheList() {
        const std::string first = FRig->Bench.Plug(ProgrammedHid(HidDongleProfile(0x1111, 0x1111), Password));
        FRig->Bench.Plug(HidDongleFactory::Format(HidDongleProfile(0x2222, 0x2222)));
        QVERIFY(FRig->Open("1"));
        QVERIFY(FRig->WaitFor([&] { return FRig->Status() == Detected; }));
        QCOMPARE(FRig->Serial(), QStringLiteral("2222-2222-3333"));
        QCOMPARE(FRig->Control<QLabel>("lblNumber")->text(), QStringLiteral("Number of HID: 2"));
        QCOMPARE(List()->count(), 2);
        QCOMPARE(List()->itemText(0), QStringLiteral("HID-1"));
        QCOMPARE(List()->itemText(1), QStringLiteral("HID-2"));
        QCOMPARE(List()->currentIndex(), 1);

        FRig->Passwords.Answer(Password);
        List()->setCurrentIndex(0);
        emit List()->activated(0);
        QVERIFY(FRig->WaitFor([&] { return FRig->Serial() == QStringLiteral("1111-2222-3333"); }));
        QCOMPARE(FRig->Passwords.Showings(), 1);
        // The passes go on once the pick is done.
        QVERIFY(FRig->WaitFor([&] { return FRig->Window->IdThreadComponent1.Active(); }));
        QCOMPARE(FRig->Status(), Detected);
        QVERIFY(FRig->Window->KeyPreview());
        QVERIFY(FRig->WaitForPasses(first));
        QCOMPARE(FRig->Serial(), QStringLiteral("1111-2222-3333"));
        QVERIFY(FRig->Boxes.Shown().empty());
    }

    void theListSelectsTheDongleShown_data() {
        QTest::addColumn<QString>("quilSelect");
        QTest::addColumn<int>("shownEntry");
        // Plugged in this order: a blank HID dongle, an HID dongle with a password and a Plus
        // dongle with one. The search tries the last one counted first.
        QTest::newRow("HID: the Plus dongle refused, the first one shown") << "1" << 1;
        QTest::newRow("Plus: the last one shown") << "2" << 3;
    }

    // The entry selected in the list is the dongle whose content is shown, wherever the search
    // found it.
    void theListSelectsTheDongleShown() {
        QFETCH(QString, quilSelect);
        QFETCH(int, shownEntry);
        FRig->Bench.Plug(HidDongleFactory::Format(HidDongleProfile(0x1111, 0x1111)));
        FRig->Bench.Plug(ProgrammedHid(HidDongleProfile(0x2222, 0x2222), Password));
        FRig->Bench.Plug(ProgrammedHid(HidDongleProfile(0x3333, 0x3333, true), Password, true));
        FRig->Bench.Plug(LegacyDongleFactory::Format(LegacyDongleProfile(0x4444)));
        FRig->Passwords.Otherwise(Password, PasswordScript::Leave::Ok);
        QVERIFY(FRig->Open(qPrintable(quilSelect)));
        QVERIFY(FRig->WaitFor([&] { return FRig->CommandsEnabled() && List()->count() == 3; }));
        QCOMPARE(FRig->Serial(), QStringLiteral("%1-2222-3333").arg(shownEntry * 0x1111, 4, 16));
        QCOMPARE(List()->currentText(), QStringLiteral("HID-%1").arg(shownEntry));
    }

    // A Plus dongle pulled at any point of a pass is gone, not a dongle without Special ID.
    void aPlusDonglePulledDuringAPassIsGone() {
        FRig->Passwords.Otherwise(Password, PasswordScript::Leave::Ok);
        QVERIFY(FRig->Open("2"));
        for (int64_t transfers = 1; transfers <= 40; ++transfers) {
            const std::string slot =
                FRig->Bench.Plug(ProgrammedHid(HidDongleProfile(0x3333, 0x3333, true), Password, true));
            QVERIFY(FRig->WaitFor([&] { return FRig->CommandsEnabled() && FRig->Status() == Detected; }));
            // The next pass begins with the pull planned.
            FRig->Window->IdThreadComponent1.Stop();
            QVERIFY(FRig->WaitFor([&] { return !FRig->Window->DeviceBusy(); }));
            FRig->Bench.With<SimHidDongle>(
                slot, [&](SimHidDongle& dongle) { dongle.Faults().UnplugAfter = transfers; });
            FRig->Window->IdThreadComponent1.Start();
            QVERIFY2(FRig->WaitFor([&] { return FRig->Status() == NotDetected; }),
                     qPrintable(QString::number(transfers)));
            QVERIFY2(FRig->Boxes.Shown().empty(), qPrintable(QString::number(transfers)));
            FRig->Bench.Unplug(slot);
        }
    }

    void theDetectionsMessagesLeaveTheDonglesToOthers_data() {
        QTest::addColumn<QString>("quilSelect");
        QTest::addColumn<QString>("message");
        QTest::newRow("Plus without Special ID") << "2" << NoSpecialId;
        QTest::newRow("HID special area damaged")
            << "1"
            << QStringLiteral("The special area of this dongle is damaged. The dongle cannot be used.");
    }

    // While a person reads a message of the passes, other programs reach the dongles.
    void theDetectionsMessagesLeaveTheDonglesToOthers() {
        QFETCH(QString, quilSelect);
        QFETCH(QString, message);
        const bool plus = quilSelect == "2";
        HidProfile profile = HidDongleProfile(0x3333, 0x3333, plus);
        if (plus) {
            profile.SpecialId.clear();
            FRig->Bench.Plug(HidDongleFactory::Format(profile));
        } else {
            std::unique_ptr<SimHidDongle> dongle = ProgrammedHid(profile, Password);
            dongle->SetMemoryWord(0x6A, dongle->MemoryWord(0x6A) ^ 0x0001);
            FRig->Bench.Plug(std::move(dongle));
        }
        std::vector<bool> free;
        FRig->Boxes.WhileShown([&](const MessageBoxRecorder::Box& box) {
            if (box.Text == message)
                free.push_back(OthersGetTheDevice());
        });
        QVERIFY(FRig->Open(qPrintable(quilSelect)));
        QVERIFY(FRig->WaitFor([&] { return !free.empty(); }));
        QCOMPARE(free.front(), true);
    }

    void anUnusableDeviceMutexIsSaidAndTheKeysStayAlive_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("asks");
        QTest::newRow("F5, a value") << int(Qt::Key_F5) << QString();
        QTest::newRow("F7, the reset") << int(Qt::Key_F7) << ResetQuestion;
        QTest::newRow("F8, the batch") << int(Qt::Key_F8) << QStringLiteral("The lock must be reseted.");
    }

    // Without a usable device mutex a command does nothing to a dongle and says why; the passes
    // say it too. The keys and the passes work again once the mutex can be used.
    void anUnusableDeviceMutexIsSaidAndTheKeysStayAlive() {
        QFETCH(int, key);
        QFETCH(QString, asks);
        FRig->Bench.Plug(HidDongleFactory::Format(HidDongleProfile(0x1111)));
        QVERIFY(FRig->Open("1"));
        QVERIFY(FRig->WaitFor([&] { return FRig->CommandsEnabled() && FRig->Window->KeyPreview(); }));
        const auto idle = [&] {
            FRig->Window->IdThreadComponent1.Stop();
            return FRig->WaitFor([&] { return !FRig->Window->DeviceBusy(); });
        };
        const auto unusableBoxes = [&] {
            return std::count_if(
                FRig->Boxes.Shown().begin(), FRig->Boxes.Shown().end(),
                [](const MessageBoxRecorder::Box& box) { return box.Text.startsWith(DeviceUnusable); });
        };
        auto* note = FRig->Control<QLabel>("StatusPanel2");
        QVERIFY(idle());
        {
            const UnusableDeviceMutex unusable;
            QVERIFY(!NamedMutex(DeviceMutexName).IsValid());
            FRig->Window->IdThreadComponent1.Start();
            QVERIFY(FRig->WaitFor([&] { return note->text().startsWith(DeviceUnusable); }));
            QTest::keyClick(FRig->Control("ediCounter"), static_cast<Qt::Key>(key));
            QVERIFY(FRig->WaitFor([&] { return unusableBoxes() == 1; }));
            QCOMPARE(FRig->Boxes.Shown().back().Icon, MessageBox::Icon::Error);
            QVERIFY(FRig->WaitFor([&] { return FRig->Window->IdThreadComponent1.Active(); }));
            QVERIFY(idle());
        }
        FRig->Window->IdThreadComponent1.Start();
        QVERIFY(FRig->WaitFor([&] { return note->text().isEmpty(); }));
        if (asks.isEmpty()) {
            QVERIFY(FRig->PressForModal(static_cast<Qt::Key>(key), Qt::NoModifier,
                                        [](QWidget& modal) { QTest::keyClick(&modal, Qt::Key_Escape); }));
        } else {
            QTest::keyClick(FRig->Control("ediCounter"), static_cast<Qt::Key>(key));
            QVERIFY(FRig->WaitFor([&] { return FRig->BoxesWith(asks) == 1; }));
        }
        QCOMPARE(unusableBoxes(), 1);
    }

    void aPlusDongleWithoutSpecialIdRepeatsItsMessage() {
        HidProfile profile = HidDongleProfile(0x3333, 0x3333, true);
        profile.SpecialId.clear();
        FRig->Bench.Plug(HidDongleFactory::Format(profile));
        QVERIFY(FRig->Open("2"));
        QVERIFY(FRig->WaitFor([&] { return FRig->BoxesWith(NoSpecialId) >= 3; }));
        QCOMPARE(FRig->Boxes.Shown()[0].Icon, MessageBox::Icon::None);
        QCOMPARE(FRig->Boxes.Shown()[0].Buttons, MessageBox::Buttons::Ok);
        QCOMPARE(FRig->BoxesWith(NoSpecialId), static_cast<int>(FRig->Boxes.Shown().size()));
        QVERIFY(FRig->ContentEmpty());
        QCOMPARE(FRig->Passwords.Showings(), 0);
    }

    // Bytes the legacy memory map gives no field (here one an earlier build marked changes in) are
    // nobody's business: the dongle is shown as any sound one.
    void aLegacyDongleWithAnUnassignedByteSetIsShown() {
        const LegacyProfile profile = LegacyDongleProfile(0x4C51);
        auto dongle = LegacyDongleFactory::Format(profile);
        dongle->Poke(132, 0x5A);
        dongle->Poke(static_cast<uint8_t>((31 + profile.Rotation) % 128), 0xFF);
        FRig->Bench.Plug(std::move(dongle));
        QVERIFY(FRig->Open("0"));
        QVERIFY(FRig->WaitFor([&] { return FRig->Status() == Detected && !FRig->Serial().isEmpty(); }));
        QVERIFY(FRig->CommandsEnabled());
        QCOMPARE(FRig->Boxes.Shown().size(), std::size_t{0});
    }

    void switchingModelsClearsTheWindow() {
        FRig->Bench.Plug(HidDongleFactory::Format(HidDongleProfile(0x1111)));
        QVERIFY(FRig->Open("1"));
        QVERIFY(FRig->WaitFor([&] { return List()->count() == 1 && !FRig->Serial().isEmpty(); }));
        FRig->Control<QRadioButton>("rbQuil")->click();
        QVERIFY(FRig->ContentEmpty());
        QVERIFY(!FRig->CommandsEnabled());
        QCOMPARE(List()->count(), 0);
        QVERIFY(FRig->WaitFor([&] { return FRig->Status() == NotDetected; }));
        QVERIFY(FRig->ContentEmpty());
        QVERIFY(FRig->Settings.Read().contains(QStringLiteral("QuilSelect=0")));
    }

    // Unticking empties the window at once and stops the logins; ticking logs in anew.
    void theCheckBoxStopsAndRestartsTheLogins() {
        const std::string slot = FRig->Bench.Plug(ProgrammedHid(HidDongleProfile(0x1111), Password));
        FRig->Passwords.Answer(Password);
        FRig->Passwords.Answer(Password);
        QVERIFY(FRig->Open("1"));
        QVERIFY(FRig->WaitFor([&] { return !FRig->Serial().isEmpty(); }));
        auto* box = FRig->Control<QCheckBox>("cbAuto");
        box->click();
        QVERIFY(FRig->ContentEmpty());
        QVERIFY(!FRig->CommandsEnabled());
        QVERIFY(!FRig->Window->IdThreadComponent1.Active());
        const uint64_t transfers = FRig->Bench.Transfers(slot);
        QTest::qWait(static_cast<int>(5 * TestTiming().DetectionPause.count()));
        QCOMPARE(FRig->Bench.Transfers(slot), transfers);
        QCOMPARE(FRig->Passwords.Showings(), 1);
        box->click();
        QVERIFY(FRig->WaitFor([&] { return !FRig->Serial().isEmpty(); }));
        QCOMPARE(FRig->Passwords.Showings(), 2);
        QVERIFY(FRig->Boxes.Shown().empty());
    }

    void refreshLogsInAnew_data() {
        QTest::addColumn<QString>("quilSelect");
        QTest::addColumn<bool>("anew");
        QTest::newRow("HID") << "1" << true;
        QTest::newRow("Plus") << "2" << true;
        QTest::newRow("legacy: nothing") << "0" << false;
    }

    void refreshLogsInAnew() {
        QFETCH(QString, quilSelect);
        QFETCH(bool, anew);
        if (quilSelect == "0")
            FRig->Bench.Plug(LegacyWithPassword(LegacyDongleProfile(0x1111), Password));
        else
            FRig->Bench.Plug(ProgrammedHid(HidDongleProfile(0x1111, 0x1111, quilSelect == "2"), Password,
                                           quilSelect == "2"));
        FRig->Passwords.Answer(Password);
        FRig->Passwords.Answer(Password);
        QVERIFY(FRig->Open(qPrintable(quilSelect)));
        QVERIFY(FRig->WaitFor([&] { return !FRig->Serial().isEmpty(); }));
        QTest::mouseClick(FRig->Control("gbRefresh"), Qt::LeftButton);
        // The second password dialog is the new login.
        if (anew)
            QVERIFY(
                FRig->WaitFor([&] { return FRig->Passwords.Showings() == 2 && !FRig->Serial().isEmpty(); }));
        else
            QTest::qWait(static_cast<int>(5 * TestTiming().DetectionPause.count()));
        QCOMPARE(FRig->ContentEmpty(), false);
        QCOMPARE(FRig->Passwords.Showings(), anew ? 2 : 1);
        QVERIFY(FRig->Window->IdThreadComponent1.Active());
        QVERIFY(FRig->Boxes.Shown().empty());
    }

    void aSlowPassIsWaitedForWithoutAWord_data() {
        QTest::addColumn<bool>("byList");
        QTest::newRow("refresh") << false;
        QTest::newRow("list") << true;
    }

    // A pass that takes long (a slow dongle) keeps the user's operation waiting, without a box:
    // the operation runs once the pass has ended, and the dongle is shown again.
    void aSlowPassIsWaitedForWithoutAWord() {
        QFETCH(bool, byList);
        auto dongle = HidDongleFactory::Format(HidDongleProfile(0x1111));
        dongle->Faults().LatencyUs = std::chrono::milliseconds(1);
        const std::string slot = FRig->Bench.Plug(std::move(dongle));
        QVERIFY(FRig->Open("1"));
        if (byList) {
            QVERIFY(FRig->WaitFor([&] { return List()->count() == 1; }));
            // Ticking anew makes the next pass count the dongles again, which takes long.
            auto* box = FRig->Control<QCheckBox>("cbAuto");
            box->click();
            const uint64_t idle = FRig->Bench.Transfers(slot);
            box->click();
            QVERIFY(FRig->WaitFor([&] { return FRig->Bench.Transfers(slot) > idle; }));
            emit List()->activated(0);
        } else {
            QVERIFY(FRig->WaitFor([&] { return FRig->Bench.Transfers(slot) > 0; }));
            QTest::mouseClick(FRig->Control("gbRefresh"), Qt::LeftButton);
        }
        QVERIFY(FRig->WaitFor([&] { return !FRig->Serial().isEmpty() && FRig->Status() == Detected; }));
        QVERIFY(FRig->WaitFor([&] { return FRig->Window->IdThreadComponent1.Active(); }));
        QVERIFY(FRig->Boxes.Shown().empty());
    }

    // While another program holds the device, the window says so and stays the user's: Quit ends
    // the program at once, though the device never came free.
    void waitingForTheDeviceNeverTakesTheWindowAway() {
        FRig->Bench.Plug(HidDongleFactory::Format(HidDongleProfile(0x1111)));
        QVERIFY(FRig->Open("1"));
        QVERIFY(FRig->WaitFor([&] { return !FRig->Serial().isEmpty(); }));
        ForeignHolder holder;
        QTest::mouseClick(FRig->Control("gbRefresh"), Qt::LeftButton);
        auto* note = FRig->Control<QLabel>("StatusPanel2");
        QVERIFY(FRig->WaitFor([&] { return note->text().startsWith(QStringLiteral("Waiting for the dongles")); }));
        QVERIFY(FRig->QuitEndsTheProgramInTime());
    }

    // The wait for another program is said in the status bar and then gives back what was there.
    void theWaitNoticeGivesBackTheNoteBeforeIt() {
        FRig->Bench.Plug(ProgrammedHid(HidDongleProfile(0x1111), Password));
        FRig->Passwords.Answer(QString(), PasswordScript::Leave::Cancel);
        QVERIFY(FRig->Open("1"));
        auto* note = FRig->Control<QLabel>("StatusPanel2");
        const QString cancelled = QStringLiteral("Login cancelled: press Refresh to log in again.");
        QVERIFY(FRig->WaitFor([&] { return note->text() == cancelled; }));
        {
            ForeignHolder holder;
            QVERIFY(FRig->WaitFor([&] { return note->text().startsWith(QStringLiteral("Waiting for the dongles")); }));
        }
        QVERIFY(FRig->WaitFor([&] { return note->text() == cancelled; }));
    }

    // A pass stuck in a dongle that answers very slowly does not hold the program: it ends within
    // two seconds of Quit.
    void quitEndsTheProgramWhileAPassIsStuckInTheDevice() {
        auto dongle = HidDongleFactory::Format(HidDongleProfile(0x1111));
        dongle->Faults().LatencyUs = std::chrono::milliseconds(400);
        const std::string slot = FRig->Bench.Plug(std::move(dongle));
        QVERIFY(FRig->Open("1"));
        QVERIFY(FRig->WaitFor([&] { return FRig->Bench.Transfers(slot) > 2; }));
        QVERIFY(FRig->QuitEndsTheProgramInTime());
    }

    // Leaving a model and coming back before any pass ran shows the dongle again.
    void switchingAwayAndBackWithinOnePauseShowsTheDongleAgain() {
        FRig->Bench.Plug(HidDongleFactory::Format(HidDongleProfile(0x1111)));
        Timing timing = TestTiming();
        timing.DetectionPause = std::chrono::milliseconds(300);
        QVERIFY(FRig->Open("1", timing));
        QVERIFY(FRig->WaitFor([&] { return !FRig->Serial().isEmpty(); }));
        FRig->Control<QRadioButton>("rbQuilPlus")->click();
        FRig->Control<QRadioButton>("rbQuilHID")->click();
        QVERIFY(FRig->ContentEmpty());
        QVERIFY(FRig->WaitFor([&] { return FRig->Serial() == QStringLiteral("1111-2222-3333"); }));
        QVERIFY(FRig->WaitFor([&] { return FRig->Status() == Detected; }));
    }

    // An entry that is not a dongle of the selected model: the user is told, and the dongle shown
    // stays shown, open and selected; it is not logged in to again.
    void pickingADongleOfTheOtherModelKeepsTheOneShown() {
        // "HID-1" and "HID-2" in the order they were plugged.
        const std::string slot = FRig->Bench.Plug(ProgrammedHid(HidDongleProfile(0x1111, 0x1111), Password));
        // A blank Plus dongle still has the HID model code; a programmed one has its own.
        FRig->Bench.Plug(ProgrammedHid(HidDongleProfile(0x3333, 0x3333, true), Password, true));
        FRig->Passwords.Answer(Password);
        QVERIFY(FRig->Open("1"));
        QVERIFY(FRig->WaitFor([&] { return List()->count() == 2 && !FRig->Serial().isEmpty(); }));
        const QString shown = FRig->Serial();
        emit List()->activated(1);
        QVERIFY(FRig->WaitFor([&] { return FRig->Boxes.Shown().size() == 1; }));
        QCOMPARE(FRig->Boxes.Shown()[0].Icon, MessageBox::Icon::Warning);
        QVERIFY(FRig->Boxes.Shown()[0].Text.contains(QStringLiteral("is not a Quil HID dongle")));
        QVERIFY(FRig->WaitFor([&] { return List()->currentIndex() == 0; }));
        QVERIFY(FRig->WaitForPasses(slot, 4));
        QCOMPARE(FRig->Serial(), shown);
        QVERIFY(FRig->CommandsEnabled());
        QCOMPARE(FRig->Passwords.Showings(), 1);
        QCOMPARE(FRig->Boxes.Shown().size(), size_t(1));
    }

    // Passes run while the user picks list entries, refreshes, unticks and ticks the box and
    // switches models: nothing hangs, the facades are never used by two threads at once, and the
    // window ends up showing the dongle of the model selected last.
    void userOperationsDuringPasses() {
        // Slower calls make the passes' searches long enough for the user's operations to meet them.
        FRig->Bench.SetCallLength(std::chrono::microseconds(100));
        FRig->Bench.Plug(HidDongleFactory::Format(HidDongleProfile(0x1111, 0x1111)));
        FRig->Bench.Plug(ProgrammedHid(HidDongleProfile(0x2222, 0x2222), Password));
        FRig->Bench.Plug(HidDongleFactory::Format(HidDongleProfile(0x3333, 0x3333, true)));
        FRig->Bench.Plug(LegacyDongleFactory::Format(LegacyDongleProfile(0x4444)));
        FRig->Passwords.Otherwise(Password, PasswordScript::Leave::Ok);
        QVERIFY(FRig->Open("1"));
        auto* box = FRig->Control<QCheckBox>("cbAuto");
        const std::array<QRadioButton*, 3> models{FRig->Control<QRadioButton>("rbQuil"),
                                                  FRig->Control<QRadioButton>("rbQuilHID"),
                                                  FRig->Control<QRadioButton>("rbQuilPlus")};
        std::mt19937 random(20260707);
        // Rounds: a model, a first login (which fills the list), then a burst of operations whose
        // pauses now and then end while a pass is searching.
        for (int round = 0; round < 8; ++round) {
            models[round % 4 == 3 ? 0 : 1 + round % 2]->click();
            if (!box->isChecked())
                box->click();
            FRig->WaitFor([&] { return List()->count() > 0 || !FRig->Serial().isEmpty(); }, 3000);
            for (int step = 0; step < 10; ++step) {
                switch (random() % 6) {
                case 0:
                case 1:
                case 2:
                    if (List()->count() > 0)
                        emit List()->activated(static_cast<int>(random() % List()->count()));
                    break;
                case 3:
                case 4:
                    QTest::mouseClick(FRig->Control("gbRefresh"), Qt::LeftButton);
                    break;
                default:
                    box->click();
                    break;
                }
                QTest::qWait(static_cast<int>(random() % 80));
            }
        }
        if (!box->isChecked())
            box->click();
        models[2]->click();
        QVERIFY(FRig->WaitFor([&] { return FRig->Serial() == QStringLiteral("3333-2222-3333"); }));
        QVERIFY(FRig->WaitFor([&] { return FRig->Status() == Detected; }));
        models[0]->click();
        QVERIFY(FRig->WaitFor([&] { return FRig->Serial() == QStringLiteral("4444-5555-6666"); }));
    }
};

QTEST_MAIN(TestDetection)
#include "tst_Detection.moc"
