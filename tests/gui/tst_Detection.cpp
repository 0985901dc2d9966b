// Detection: the passes, the status, the list of HID dongles, list selection, refresh, the check
// box and the model buttons, and how user operations wait for the device.
#include "DeviceLock.h"
#include "MainWindowRig.h"
#include "NamedMutex.h"

#include <QToolButton>

#include <array>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

namespace {

// Holds the device mutex on a thread of its own, as another program would, until released.
class ForeignHolder {
public:
    ForeignHolder()
        : FThread([this] {
              NamedMutex device(DeviceMutexName);
              device.Wait();
              std::unique_lock lock(FGuard);
              FHeld = true;
              FChanged.notify_all();
              FChanged.wait(lock, [this] { return FReleased; });
              device.Release();
          }) {
        std::unique_lock lock(FGuard);
        FChanged.wait(lock, [this] { return FHeld; });
    }
    ~ForeignHolder() {
        Release();
        FThread.join();
    }
    void Release() {
        std::lock_guard lock(FGuard);
        FReleased = true;
        FChanged.notify_all();
    }

private:
    std::mutex FGuard;
    std::condition_variable FChanged;
    bool FHeld = false;
    bool FReleased = false;
    std::thread FThread;
};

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
        // Escape is a keyboard command too: it does not act while no dongle is shown.
        QTest::keyClick(FRig->Control("ediCounter"), Qt::Key_Escape);
        QVERIFY(FRig->Boxes.Shown().empty());
    }

    // The pass logs in to the dongle found last and lists both; picking "HID-1" logs in to the
    // first one at once (here with its password), and the passes keep it.
    void twoHidDonglesAreListedAndPickedFromTheList() {
        const std::string first = FRig->Bench.Plug(ProgrammedHid(HidDongleProfile(0x1111, 0x1111), Password));
        FRig->Bench.Plug(HidDongleFactory::Format(HidDongleProfile(0x2222, 0x2222)));
        QVERIFY(FRig->Open("1"));
        QVERIFY(FRig->WaitFor([&] { return !FRig->Serial().isEmpty(); }));
        QCOMPARE(FRig->Serial(), QStringLiteral("2222-2222-3333"));
        QCOMPARE(FRig->Control<QLabel>("lblNumber")->text(), QStringLiteral("Number of HID: 2"));
        QCOMPARE(List()->count(), 2);
        QCOMPARE(List()->itemText(0), QStringLiteral("HID-1"));
        QCOMPARE(List()->itemText(1), QStringLiteral("HID-2"));
        QCOMPARE(List()->currentIndex(), 1);

        FRig->Passwords.Answer(Password);
        List()->setCurrentIndex(0);
        emit List()->activated(0);
        QCOMPARE(FRig->Serial(), QStringLiteral("1111-2222-3333"));
        QCOMPARE(FRig->Passwords.Showings(), 1);
        QCOMPARE(FRig->Status(), Detected);
        QVERIFY(FRig->Window->KeyPreview());
        QVERIFY(FRig->Window->IdThreadComponent1.Active());
        QVERIFY(FRig->WaitForPasses(first));
        QCOMPARE(FRig->Serial(), QStringLiteral("1111-2222-3333"));
        QVERIFY(FRig->Boxes.Shown().empty());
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

    void switchingModelsClearsTheWindow() {
        FRig->Bench.Plug(HidDongleFactory::Format(HidDongleProfile(0x1111)));
        QVERIFY(FRig->Open("1"));
        QVERIFY(FRig->WaitFor([&] { return !FRig->Serial().isEmpty(); }));
        QCOMPARE(List()->count(), 1);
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
        QCOMPARE(FRig->ContentEmpty(), anew);
        if (anew)
            QVERIFY(
                FRig->WaitFor([&] { return FRig->Passwords.Showings() == 2 && !FRig->Serial().isEmpty(); }));
        else
            QTest::qWait(static_cast<int>(5 * TestTiming().DetectionPause.count()));
        QCOMPARE(FRig->Passwords.Showings(), anew ? 2 : 1);
        QVERIFY(FRig->Window->IdThreadComponent1.Active());
        QVERIFY(FRig->Boxes.Shown().empty());
    }

    void aSlowPassIsWaitedFor_data() {
        QTest::addColumn<bool>("byList");
        QTest::addColumn<QString>("message");
        QTest::addColumn<MessageBox::Icon>("icon");
        QTest::newRow("refresh") << false << QStringLiteral("This may be a problem.")
                                 << MessageBox::Icon::Warning;
        QTest::newRow("list") << true << QStringLiteral("Please wait and press enter Button !")
                              << MessageBox::Icon::None;
    }

    // A pass that takes long (a slow dongle) is waited for: the user is told, the operation runs
    // once the pass has ended, and the dongle is shown again.
    void aSlowPassIsWaitedFor() {
        QFETCH(bool, byList);
        QFETCH(QString, message);
        QFETCH(MessageBox::Icon, icon);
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
        QVERIFY(FRig->BoxesWith(message) >= 1);
        QCOMPARE(FRig->Boxes.Shown()[0].Icon, icon);
        QVERIFY(FRig->WaitFor([&] { return !FRig->Serial().isEmpty(); }));
        QVERIFY(FRig->Window->IdThreadComponent1.Active());
    }

    // While another program holds the device, a user operation waits for it with the window
    // serving its events, and goes on once the device is free.
    void aUserOperationWaitsForTheDeviceWithoutFreezing() {
        FRig->Bench.Plug(HidDongleFactory::Format(HidDongleProfile(0x1111)));
        QVERIFY(FRig->Open("1"));
        QVERIFY(FRig->WaitFor([&] { return !FRig->Serial().isEmpty(); }));
        ForeignHolder holder;
        int ticks = 0;
        QTimer probe;
        connect(&probe, &QTimer::timeout, [&] {
            if (++ticks == 10)
                holder.Release();
        });
        probe.start(10);
        QTest::mouseClick(FRig->Control("gbRefresh"), Qt::LeftButton);
        QVERIFY2(ticks >= 10, "the window served its timers while it waited");
        QVERIFY(FRig->ContentEmpty());
        QVERIFY(FRig->WaitFor([&] { return !FRig->Serial().isEmpty(); }));
        QVERIFY(FRig->Boxes.Shown().empty());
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
        QCOMPARE(FRig->Status(), Detected);
        models[0]->click();
        QVERIFY(FRig->WaitFor([&] { return FRig->Serial() == QStringLiteral("4444-5555-6666"); }));
    }
};

QTEST_MAIN(TestDetection)
#include "tst_Detection.moc"
