// The batch window at work on a bench of virtual dongles: single mode and the legacy polls with
// dongles swapped slowly and quickly, dongles that must not be written, the pass over all attached
// HID dongles, the programming report, closing during a poll, and the main window's batch command.
#include "ForeignHolder.h"
#include "MainWindowRig.h"
#include "UntQuilHID.h"
#include "dialogs/untRepeatInfo.h"
#include "dialogs/untRepeatInfoController.h"
#include "untCoding.h"
#include "untLockManagerHID.h"
#include "untLogFile.h"

#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

const QString Whole = QStringLiteral("0123456789ABCDEF");
const QString Saved = QStringLiteral("Data Saved\nPlease plug the next dongle");
const QString BatchNotDetected = QStringLiteral("USB dongle Not Detected");
const QString NotKept =
    QStringLiteral("The dongle did not keep what was written: it is not programmed.\nPlug it in again.");
const QString WaitingForDevice =
    QStringLiteral("Waiting for the dongles: another program is working with them.");
const QString PlugNext = QStringLiteral("Please plug the next dongle");
const QString ContainsPassword = QStringLiteral("The dongle contains password");

// Every test's report file, in the folder the tests run in.
QStringList ReportLines() {
    QFile file(QString::fromLatin1(TLogFile::ReportFileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
    lines.removeAll(QString());
    return lines;
}

// Report lines that name `serial`.
int LinesFor(const std::string& serial) {
    const QStringList lines = ReportLines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const QString& line) {
        return line.startsWith(QString::fromStdString(serial) + u' ');
    }));
}

std::unique_ptr<BenchDevice> Blank(DongleModel model, uint16_t identity, uint16_t serial,
                                   uint8_t plusVersion = 12) {
    if (model == DongleModel::Legacy)
        return LegacyDongleFactory::Format(
            LegacyDongleProfile(identity, LegacyDeviceModel::Model202, serial));
    HidProfile profile = HidDongleProfile(identity, serial, model == DongleModel::Plus);
    if (model == DongleModel::Plus)
        profile.Version = plusVersion;
    return HidDongleFactory::Format(profile);
}

// The serial number as the program shows it, of dongles made by Blank().
std::string SerialText(DongleModel model, uint16_t serial) {
    const auto text = [](std::array<uint16_t, 3> words) {
        QString digits;
        for (const uint16_t word : words)
            digits += QStringLiteral("%1").arg(word, 4, 16, QLatin1Char('0'));
        return QStringLiteral("%1-%2-%3")
            .arg(digits.mid(0, 4), digits.mid(4, 4), digits.mid(8, 4))
            .toStdString();
    };
    return model == DongleModel::Legacy ? text({serial, 0x5555, 0x6666}) : text({serial, 0x2222, 0x3333});
}

// The batch window over a bench of its own, with a controller as the main window gives it.
struct Batch {
    TestBench Bench;
    MessageBoxRecorder Boxes;
    CountingBeeper Bell;
    QWidget Owner;
    TfrmRepeatInfo Window{Bell, &Owner};
    QSignalSpy Closings{&Window, &TfrmRepeatInfo::Closing};
    std::unique_ptr<TRepeatInfoController> Controller;

    explicit Batch(DongleModel model, const Timing& timing = TestTiming()) {
        Window.SetHidFamily(model != DongleModel::Legacy);
        Window.SetPlusModel(model == DongleModel::Plus);
        const DongleServices services = Bench.Services();
        Controller = std::make_unique<TRepeatInfoController>(Window, timing, services.Hid, services.Legacy,
                                                             services.Random);
        Window.show();
    }
    ~Batch() { Controller.reset(); }

    template <typename T = QWidget> T* Control(const char* name) const {
        T* control = Window.findChild<T*>(QLatin1String(name));
        if (control == nullptr)
            qFatal("control %s missing", name);
        return control;
    }
    QString Status() const { return Control<QLabel>("lblWait")->text(); }
    QStringList Report() const {
        return Control<QPlainTextEdit>("memReport")->toPlainText().split(u'\n', Qt::SkipEmptyParts);
    }

    void Type(const char* name, const QString& text) {
        auto* field = Control<QLineEdit>(name);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    // Fills in the values every test writes and presses "Start".
    void Start(bool singleMode = true) {
        Type("ediNewPass", Whole);
        Type("ediConfirmPass", Whole);
        auto* data = Control<QPlainTextEdit>("ediData");
        data->setFocus();
        QTest::keyClicks(data, QStringLiteral("Batch data"));
        Type("ediNetUser", QStringLiteral("3"));
        Type("ediCounter", QStringLiteral("1234"));
        Type("ediEXECounter", QStringLiteral("70000"));
        Type("ediTimer", QStringLiteral("77"));
        if (!singleMode)
            Control<QCheckBox>("acbSingleDongle")->click();
        QTest::mouseClick(Control("btnStart"), Qt::LeftButton);
    }

    bool WaitForStatus(const QString& status) {
        return QTest::qWaitFor([&] { return Status() == status; }, Patience);
    }

    // The dongle's state as it would be saved on a bench.
    std::string State(const std::string& slot) {
        std::string state;
        Bench.With<BenchDevice>(slot, [&](BenchDevice& device) { state = device.Save(); });
        return state;
    }

    // Once the window has closed and its controller ended: how many dongles of `model` attached
    // hold the batch's password and values, as a fresh facade finds them through that model.
    int ProgrammedDongles(DongleModel model) {
        Controller.reset();
        const DongleServices services = Bench.Services();
        int programmed = 0;
        if (model == DongleModel::Legacy) {
            TLockManager manager(services.Legacy, services.Random);
            return manager.OpenLegacyDongle() && manager.CheckPassword(Whole.toStdString()) &&
                           manager.ReadExeCounter() == 65535 && manager.ReadCounter() == 1234
                       ? 1
                       : 0;
        }
        TLockManagerHID manager(services.Hid, services.Random);
        const bool plus = model == DongleModel::Plus;
        const std::string stored = plus ? EncodeLoginPassword(Whole.toStdString()) : Whole.toStdString();
        const int count = manager.CountDongles();
        for (int n = 1; n <= count; ++n) {
            const auto index = static_cast<uint8_t>(n);
            if ((plus ? manager.FindPlusDongle(true, index) : manager.FindHidDongle(true, index)) &&
                manager.CheckPassword(stored) && manager.ReadExeCounter() == 65535 &&
                manager.ReadCounter() == 1234 && manager.ReadSpecifiedNetworkUsers() == 3)
                ++programmed;
            manager.CloseDongle();
        }
        return programmed;
    }
};

const char* ModelName(DongleModel model) {
    switch (model) {
    case DongleModel::Hid:
        return "hid";
    case DongleModel::Plus:
        return "plus";
    case DongleModel::Legacy:
        return "legacy";
    }
    return "?";
}

} // namespace

Q_DECLARE_METATYPE(DongleModel)

class TestBatch : public QObject {
    Q_OBJECT

private:
    QTemporaryDir FFolder;

private slots:
    void initTestCase() {
        QVERIFY(FFolder.isValid());
        QVERIFY(QDir::setCurrent(FFolder.path()));
    }

    // Every test starts with an empty report file in place.
    void init() {
        QFile file(QString::fromLatin1(TLogFile::ReportFileName));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }

    void dongleAfterDongleIsProgrammedOnceEach_data() {
        QTest::addColumn<DongleModel>("model");
        QTest::addColumn<bool>("quickSwap");
        for (const DongleModel model : {DongleModel::Hid, DongleModel::Plus, DongleModel::Legacy})
            for (const bool quick : {false, true})
                QTest::addRow("%s, %s swap", ModelName(model), quick ? "quick" : "slow") << model << quick;
    }

    // The next dongle is told from the last one by its identity, however quickly it took its place;
    // the one programmed is never programmed again: put back, it holds a password.
    void dongleAfterDongleIsProgrammedOnceEach() {
        QFETCH(DongleModel, model);
        QFETCH(bool, quickSwap);
        Batch batch(model);
        const std::string first = batch.Bench.Plug(Blank(model, 0x1001, 0x1001));
        batch.Start();
        QVERIFY(!batch.Control("acbSingleDongle")->isEnabled());
        QVERIFY(batch.WaitForStatus(Saved));
        QCOMPARE(LinesFor(SerialText(model, 0x1001)), 1);

        const std::string firstState = batch.State(first);
        QVERIFY(batch.Bench.Unplug(first));
        if (!quickSwap)
            QVERIFY(batch.WaitForStatus(BatchNotDetected));
        const std::string second = batch.Bench.Plug(Blank(model, 0x2002, 0x2002));
        QTRY_COMPARE_WITH_TIMEOUT(LinesFor(SerialText(model, 0x2002)), 1, Patience);

        // Left in place, it is not programmed again; put back, the first one holds a password.
        QVERIFY(batch.WaitForStatus(Saved));
        QVERIFY(batch.Boxes.Shown().empty());
        QVERIFY(batch.Bench.Unplug(second));
        const std::string back = batch.Bench.Plug(
            model == DongleModel::Legacy ? std::unique_ptr<BenchDevice>(SimLegacyDongle::Load(firstState))
                                         : std::unique_ptr<BenchDevice>(SimHidDongle::Load(firstState)));
        const std::string image = batch.Bench.Image(back);
        QTRY_VERIFY_WITH_TIMEOUT(!batch.Window.isVisible(), Patience);
        QCOMPARE(batch.Boxes.Shown().size(), std::size_t(1));
        QCOMPARE(batch.Boxes.Shown().front().Text, ContainsPassword);
        QCOMPARE(ReportLines().size(), 2);
        QCOMPARE(LinesFor(SerialText(model, 0x1001)), 1);
        batch.Controller.reset();
        QCOMPARE(batch.Bench.Image(back), image);
    }

    // Whatever the password: the batch's own too, as a dongle programmed earlier holds it.
    void aDongleWithAPasswordClosesTheWindowUnchanged_data() {
        QTest::addColumn<DongleModel>("model");
        QTest::addColumn<QString>("password");
        for (const DongleModel model : {DongleModel::Hid, DongleModel::Plus, DongleModel::Legacy}) {
            QTest::addRow("%s, another password", ModelName(model)) << model << OtherPassword;
            QTest::addRow("%s, the batch's password", ModelName(model)) << model << Whole;
        }
    }

    void aDongleWithAPasswordClosesTheWindowUnchanged() {
        QFETCH(DongleModel, model);
        QFETCH(QString, password);
        Batch batch(model);
        const bool plus = model == DongleModel::Plus;
        const std::string slot =
            model == DongleModel::Legacy
                ? batch.Bench.Plug(LegacyWithPassword(LegacyDongleProfile(0x3003), password))
                : batch.Bench.Plug(ProgrammedHid(HidDongleProfile(0x3003, 0x3003, plus), password, plus));
        const std::string before = batch.Bench.Image(slot);
        // Making the legacy one wrote its own line.
        const QStringList lines = ReportLines();
        batch.Start();
        QTRY_VERIFY_WITH_TIMEOUT(!batch.Window.isVisible(), Patience);
        QCOMPARE(batch.Boxes.Shown().size(), std::size_t(1));
        QCOMPARE(batch.Boxes.Shown().front().Text, ContainsPassword);
        QVERIFY(batch.Boxes.Shown().front().Icon == MessageBox::Icon::Error);
        QVERIFY(batch.Boxes.Shown().front().Buttons == MessageBox::Buttons::Ok);
        batch.Controller.reset();
        QCOMPARE(batch.Bench.Image(slot), before);
        QCOMPARE(ReportLines(), lines);
    }

    void aPlusDongleOfVersion8IsNotWritten() {
        Batch batch(DongleModel::Plus);
        const std::string slot = batch.Bench.Plug(Blank(DongleModel::Plus, 0x4004, 0x4004, 8));
        const std::string before = batch.Bench.Image(slot);
        batch.Start();
        QVERIFY(batch.WaitForStatus(PlugNext));
        // Tried again at every poll, and never written.
        const uint64_t seen = batch.Bench.Transfers(slot);
        QTRY_VERIFY_WITH_TIMEOUT(batch.Bench.Transfers(slot) > seen, Patience);
        QVERIFY(batch.WaitForStatus(PlugNext));
        batch.Window.reject();
        QTRY_VERIFY_WITH_TIMEOUT(!batch.Window.isVisible(), Patience);
        batch.Controller.reset();
        QCOMPARE(batch.Bench.Image(slot), before);
        QVERIFY(ReportLines().isEmpty());
    }

    // Plus dongles end with the Plus model code and the encoded password, so only the Plus model
    // finds them afterwards.
    void plusDonglesAreFoundOnlyThroughThePlusModelAfterwards() {
        Batch batch(DongleModel::Plus);
        const std::string slot = batch.Bench.Plug(Blank(DongleModel::Plus, 0x5005, 0x5005));
        batch.Start();
        QVERIFY(batch.WaitForStatus(Saved));
        batch.Window.reject();
        QTRY_VERIFY_WITH_TIMEOUT(!batch.Window.isVisible(), Patience);
        QCOMPARE(batch.ProgrammedDongles(DongleModel::Plus), 1);
        TLockManagerHID manager(batch.Bench.Services().Hid, batch.Bench.Services().Random);
        QVERIFY(!manager.FindHidDongle(true, 1));
        QVERIFY(manager.FindPlusDongle(true, 1));
        QCOMPARE(manager.ReadModelCode(), QuilHIDMap::PlusModelCode);
        QCOMPARE(int(QuilHIDMap::PlusModelCode), 29579);
    }

    void allAtOnceVisitsEveryAttachedDongle_data() {
        QTest::addColumn<bool>("passwordInTheMiddle");
        QTest::newRow("three blank") << false;
        QTest::newRow("a password dongle second") << true;
    }

    void allAtOnceVisitsEveryAttachedDongle() {
        QFETCH(bool, passwordInTheMiddle);
        Batch batch(DongleModel::Hid);
        batch.Bench.Plug(Blank(DongleModel::Hid, 0x6001, 0x6001));
        const std::string middle =
            passwordInTheMiddle
                ? batch.Bench.Plug(ProgrammedHid(HidDongleProfile(0x6002, 0x6002), OtherPassword))
                : batch.Bench.Plug(Blank(DongleModel::Hid, 0x6002, 0x6002));
        batch.Bench.Plug(Blank(DongleModel::Hid, 0x6003, 0x6003));
        const std::string before = batch.Bench.Image(middle);
        batch.Start(false);
        QTRY_VERIFY_WITH_TIMEOUT(batch.Control("btnStart")->isEnabled(), Patience);

        const auto serial = [](uint16_t word) {
            return QStringLiteral("(serial %1)")
                .arg(QString::fromStdString(SerialText(DongleModel::Hid, word)));
        };
        QStringList expected{QStringLiteral("Programming HID-1 ... ") + serial(0x6001),
                             QStringLiteral("HID-1 ") + serial(0x6001) + QStringLiteral(": Data Saved")};
        if (passwordInTheMiddle) {
            expected << QStringLiteral("Error: HID-2 contains password. ") + serial(0x6002);
        } else {
            expected << QStringLiteral("Programming HID-2 ... ") + serial(0x6002)
                     << QStringLiteral("HID-2 ") + serial(0x6002) + QStringLiteral(": Data Saved");
        }
        expected << QStringLiteral("Programming HID-3 ... ") + serial(0x6003)
                 << QStringLiteral("HID-3 ") + serial(0x6003) + QStringLiteral(": Data Saved")
                 << QStringLiteral("Finished.");
        QCOMPARE(batch.Report(), expected);
        QCOMPARE(ReportLines().size(), passwordInTheMiddle ? 2 : 3);
        QCOMPARE(LinesFor(SerialText(DongleModel::Hid, 0x6002)), passwordInTheMiddle ? 0 : 1);
        if (passwordInTheMiddle)
            QCOMPARE(batch.Bench.Image(middle), before);

        // A second pass finds a password in each, the ones it programmed too.
        QTest::mouseClick(batch.Control("btnStart"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(batch.Control("btnStart")->isEnabled(), Patience);
        QStringList second;
        for (const uint16_t word : {0x6001, 0x6002, 0x6003})
            second << QStringLiteral("Error: HID-%1 contains password. ").arg(word - 0x6000) + serial(word);
        QCOMPARE(batch.Report(), second << QStringLiteral("Finished."));
        QCOMPARE(ReportLines().size(), passwordInTheMiddle ? 2 : 3);

        batch.Window.reject();
        QTRY_VERIFY_WITH_TIMEOUT(!batch.Window.isVisible(), Patience);
        QCOMPARE(batch.ProgrammedDongles(DongleModel::Hid), passwordInTheMiddle ? 2 : 3);
    }

    // A dongle that does not keep what is written is tried once per plug: it waits, untouched, to be
    // plugged in again, as the status says.
    void aDongleLeftNotProgrammedWaitsToBePluggedAgain() {
        Batch batch(DongleModel::Legacy);
        const auto refusing = [] {
            auto dongle =
                LegacyDongleFactory::Format(LegacyDongleProfile(0x7117, LegacyDeviceModel::Model202, 0x7117));
            dongle->RefuseWrites(1000000);
            return dongle;
        };
        std::string slot = batch.Bench.Plug(refusing());
        auto* progress = batch.Control<QProgressBar>("AdvProgress1");
        batch.Start();
        QVERIFY(batch.WaitForStatus(NotKept));
        for (int plug = 0; plug < 2; ++plug) {
            // Programming starts at 10 %: the polls that follow leave the bar as the test set it.
            progress->setValue(0);
            const uint64_t transfers = batch.Bench.Transfers(slot);
            QTRY_VERIFY_WITH_TIMEOUT(batch.Bench.Transfers(slot) > transfers, Patience);
            QTest::qWait(static_cast<int>(TestTiming().BatchPollInterval.count()) * 3);
            QCOMPARE(progress->value(), 0);
            QCOMPARE(batch.Status(), NotKept);
            // Pulled and plugged in again, it gets its next try.
            QVERIFY(batch.Bench.Unplug(slot));
            QVERIFY(batch.WaitForStatus(BatchNotDetected));
            slot = batch.Bench.Plug(refusing());
            QTRY_VERIFY_WITH_TIMEOUT(progress->value() != 0, Patience);
            QVERIFY(batch.WaitForStatus(NotKept));
        }
        QVERIFY(ReportLines().isEmpty());
    }

    // A wait for another holder of the dongles is said while it lasts; then the status is the poll's
    // again, though the poll after it has nothing new to say.
    void theStatusComesBackWhenAnotherHolderLetsGo() {
        Batch batch(DongleModel::Hid);
        batch.Bench.Plug(Blank(DongleModel::Hid, 0x7227, 0x7227));
        batch.Start();
        QVERIFY(batch.WaitForStatus(Saved));
        {
            ForeignHolder holder;
            QVERIFY(batch.WaitForStatus(WaitingForDevice));
        }
        QVERIFY(batch.WaitForStatus(Saved));
        QCOMPARE(LinesFor(SerialText(DongleModel::Hid, 0x7227)), 1);
    }

    // Without a usable device mutex the window says why nothing happens and polls on; Cancel closes
    // it all the same, and nothing was written.
    void anUnusableDeviceMutexIsSaidAndCancelCloses() {
        Batch batch(DongleModel::Hid);
        const std::string slot = batch.Bench.Plug(Blank(DongleModel::Hid, 0x7337, 0x7337));
        const std::string before = batch.Bench.Image(slot);
        const UnusableDeviceMutex unusable;
        batch.Start();
        QTRY_VERIFY_WITH_TIMEOUT(batch.Status().startsWith(QStringLiteral("The dongles cannot be reached")),
                                 Patience);
        QTest::mouseClick(batch.Control("btnClose"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!batch.Window.isVisible(), Patience);
        QCOMPARE(batch.Bench.Image(slot), before);
    }

    // Escape while a poll runs: the window stays until the poll has ended, then closes; Cancel
    // closes it through the close worker, after the poll too.
    void closingWaitsForThePollAtHand_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("Cancel") << false;
    }

    void closingWaitsForThePollAtHand() {
        QFETCH(bool, escape);
        Batch batch(DongleModel::Hid);
        const std::string slot = batch.Bench.Plug(Blank(DongleModel::Hid, 0x7007, 0x7007));
        // Slow transfers: programming takes a good second.
        batch.Bench.SetCallLength(std::chrono::microseconds(300));
        batch.Start();
        QTRY_VERIFY_WITH_TIMEOUT(
            batch.Controller->Polling() && batch.Status() == QStringLiteral("Please Wait..."), Patience);
        if (escape)
            QTest::keyClick(&batch.Window, Qt::Key_Escape);
        else
            QTest::mouseClick(batch.Control("btnClose"), Qt::LeftButton);
        QVERIFY(batch.Window.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!batch.Window.isVisible(), Patience);
        // The poll ran to its end: the dongle is programmed whole, and no poll followed.
        QCOMPARE(batch.Status(), Saved);
        QCOMPARE(LinesFor(SerialText(DongleModel::Hid, 0x7007)), 1);
        const uint64_t transfers = batch.Bench.Transfers(slot);
        QTest::qWait(static_cast<int>(TestTiming().BatchPollInterval.count()) * 4);
        QCOMPARE(batch.Bench.Transfers(slot), transfers);
        batch.Bench.SetCallLength(std::chrono::microseconds(0));
        QCOMPARE(batch.ProgrammedDongles(DongleModel::Hid), 1);
    }

    // The main window's batch command: its warning, the window set up for the dongle at hand, and
    // detection again afterwards, which then logs in to the programmed dongle.
    void mainWindowHandsTheDongleToTheBatchAndDetectsItAgain() {
        WindowRig rig;
        const std::string slot = rig.Bench.Plug(Blank(DongleModel::Hid, 0x8008, 0x8008));
        QVERIFY(rig.Open("1"));
        QVERIFY(rig.WaitFor([&] { return rig.Status() == Detected && rig.CommandsEnabled(); }));

        // Cancel: no batch window, and detection goes on.
        rig.Boxes.AnswerNext(MessageBox::Answer::Cancel);
        QTest::keyClick(rig.Control("ediCounter"), Qt::Key_F8);
        QVERIFY(rig.WaitFor([&] { return rig.BoxesWith(QStringLiteral("The lock must be reseted.")) == 1; }));
        QVERIFY(rig.Boxes.Shown().back().Buttons == MessageBox::Buttons::OkCancel);
        QVERIFY(rig.Boxes.Shown().back().Icon == MessageBox::Icon::Warning);
        QVERIFY(rig.WaitFor([&] { return rig.Window->IdThreadComponent1.Active(); }));
        QVERIFY(rig.WaitForPasses(slot));

        rig.Boxes.AnswerNext(MessageBox::Answer::Ok);
        rig.Passwords.Answer(Whole);
        QString status;
        QVERIFY(rig.PressForModal(Qt::Key_F8, Qt::NoModifier, [&](QWidget& modal) {
            auto* window = qobject_cast<TfrmRepeatInfo*>(&modal);
            QVERIFY(window != nullptr);
            QVERIFY(window->HidFamily() && !window->PlusModel());
            QVERIFY(rig.ContentEmpty());
            QVERIFY(!rig.CommandsEnabled());
            auto* single = window->findChild<QCheckBox*>(QStringLiteral("acbSingleDongle"));
            QVERIFY(single->isVisible() && single->isChecked());
            for (const char* name : {"ediNewPass", "ediConfirmPass"}) {
                auto* field = window->findChild<QLineEdit*>(QLatin1String(name));
                field->setFocus();
                QTest::keyClicks(field, Whole);
            }
            window->findChild<QPushButton*>(QStringLiteral("btnStart"))->click();
            auto* label = window->findChild<QLabel*>(QStringLiteral("lblWait"));
            (void)QTest::qWaitFor([&] { return label->text() == Saved; }, Patience);
            status = label->text();
            QTest::keyClick(window, Qt::Key_Escape);
        }));
        QCOMPARE(status, Saved);
        QCOMPARE(LinesFor(SerialText(DongleModel::Hid, 0x8008)), 1);
        // Detected again, the dongle now asks for its new password.
        QVERIFY(rig.WaitFor([&] { return rig.Passwords.Showings() == 1 && rig.CommandsEnabled(); }));
        QCOMPARE(rig.Status(), Detected);
    }

    // From the batch window on, the function keys wait for the next login: the dongle shown before
    // may hold the batch's password by then.
    void theKeysWaitForALoginAfterTheBatchWindow() {
        WindowRig rig;
        rig.Bench.Plug(Blank(DongleModel::Hid, 0x8008, 0x8008));
        QVERIFY(rig.Open("1"));
        QVERIFY(rig.WaitFor([&] { return rig.Status() == Detected && rig.Window->KeyPreview(); }));
        rig.Boxes.AnswerNext(MessageBox::Answer::Ok);
        bool keysOn = true;
        QVERIFY(rig.PressForModal(Qt::Key_F8, Qt::NoModifier, [&](QWidget& modal) {
            keysOn = rig.Window->KeyPreview();
            QTest::keyClick(&modal, Qt::Key_Escape);
        }));
        QVERIFY(!keysOn);
        // The next pass logs in to the dongle again and gives the keys back.
        QVERIFY(rig.WaitFor([&] { return rig.CommandsEnabled() && rig.Window->KeyPreview(); }));
    }

    // A legacy dongle of model 202 holds 60 characters of Data and at most 255 network users.
    void mainWindowSetsTheLegacy202Limits() {
        WindowRig rig;
        rig.Bench.Plug(Blank(DongleModel::Legacy, 0x9009, 0x9009));
        QVERIFY(rig.Open("0"));
        QVERIFY(rig.WaitFor([&] { return rig.Status() == Detected && rig.CommandsEnabled(); }));
        rig.Boxes.AnswerNext(MessageBox::Answer::Ok);
        QVERIFY(rig.PressForModal(Qt::Key_F8, Qt::NoModifier, [&](QWidget& modal) {
            auto* window = qobject_cast<TfrmRepeatInfo*>(&modal);
            QVERIFY(window != nullptr);
            QVERIFY(!window->HidFamily());
            auto* data = window->findChild<QPlainTextEdit*>(QStringLiteral("ediData"));
            data->setFocus();
            QTest::keyClicks(data, QString(61, u'd'));
            QCOMPARE(data->toPlainText(), QString(60, u'd'));
            auto* netUser = window->findChild<QLineEdit*>(QStringLiteral("ediNetUser"));
            netUser->setFocus();
            netUser->selectAll();
            QTest::keyClicks(netUser, QStringLiteral("300"));
            QCOMPARE(netUser->text(), QStringLiteral("255"));
            QTest::keyClick(window, Qt::Key_Escape);
        }));
        QVERIFY(rig.WaitFor([&] { return rig.Status() == Detected && rig.CommandsEnabled(); }));
    }
};

QTEST_MAIN(TestBatch)
#include "tst_Batch.moc"
