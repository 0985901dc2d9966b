// Editing a shown dongle: the value fields' rules and colours, the function keys, and the value
// dialogs with their writes, read-backs and the lock check.
#include "MainWindowRig.h"

#include <QClipboard>
#include <QPushButton>

namespace {

enum class Family { Hid, Legacy };

const QString LockChanged = QStringLiteral("The lock has changed");
const QColor FocusColour(0x06, 0x82, 0xFF);
const QColor LeftColour(0x00, 0x00, 0x80);

std::unique_ptr<BenchDevice> BlankDongle(Family family, uint16_t identityWord, uint16_t serial = 0x1111) {
    if (family == Family::Legacy)
        return LegacyDongleFactory::Format(LegacyDongleProfile(identityWord, LegacyDeviceModel::Model202, serial));
    return HidDongleFactory::Format(HidDongleProfile(identityWord, serial));
}

const char* QuilSelect(Family family) {
    return family == Family::Hid ? "1" : "0";
}

// How a value dialog is left.
enum class Leave { Ok, Cancel, Escape };

} // namespace

Q_DECLARE_METATYPE(Family)
Q_DECLARE_METATYPE(Leave)

class TestEditing : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowRig> FRig;
    std::string FSlot;

    static void AddFamilies() {
        QTest::addColumn<Family>("family");
        QTest::newRow("HID") << Family::Hid;
        QTest::newRow("legacy") << Family::Legacy;
    }

    // A blank dongle of the family, shown by the window.
    bool OpenOn(Family family, std::unique_ptr<BenchDevice> dongle = nullptr) {
        FSlot = FRig->Bench.Plug(dongle ? std::move(dongle) : BlankDongle(family, 0x1111));
        return FRig->Open(QuilSelect(family)) && FRig->WaitFor([&] {
                   return FRig->Status() == QStringLiteral("USB Dongle Detected ") && FRig->Window->KeyPreview();
               });
    }

    QLineEdit* Field(const char* name) const { return FRig->Control<QLineEdit>(name); }
    bool SaveEnabled() const { return FRig->Control("btnChangeData")->isEnabled(); }

    // Presses `key` and lets `act` handle the dialog that opens; false when none opened.
    bool WithDialog(Qt::Key key, Qt::KeyboardModifiers modifiers, const std::function<void(QWidget&)>& act) {
        return FRig->PressForModal(key, modifiers, act, 2000);
    }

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
    void init() { FRig = std::make_unique<WindowRig>(); }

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
        QTest::keyClicks(counter, QStringLiteral("0"));
        QCOMPARE(counter->text(), QStringLiteral("65535"));
        QTest::keyClicks(counter, QStringLiteral("a b-"));
        QCOMPARE(counter->text(), QStringLiteral("65535"));
        QGuiApplication::clipboard()->setText(QStringLiteral("12ab"));
        counter->selectAll();
        QTest::keyClick(counter, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(counter->text(), QStringLiteral("65535"));
        QLineEdit* timer = Field("ediTimer");
        timer->setFocus();
        timer->selectAll();
        QTest::keyClick(timer, Qt::Key_Backspace);
        QCOMPARE(timer->text(), QStringLiteral("0"));
    }

    // While the box is clear the window shows nothing, and an emptied window's fields stay empty.
    void emptiedFieldsStayEmpty() {
        QVERIFY(OpenOn(Family::Hid));
        FRig->Control<QCheckBox>("cbAuto")->click();
        QVERIFY(FRig->ContentEmpty());
        QVERIFY(!SaveEnabled());
    }

    void focusColours() {
        QVERIFY(OpenOn(Family::Hid));
        QLineEdit* counter = Field("ediCounter");
        QVERIFY(QTest::qWaitForWindowActive(FRig->Window.get()));
        counter->setFocus();
        QCOMPARE(counter->palette().color(QPalette::Base), FocusColour);
        Field("ediTimer")->setFocus();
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
        QVERIFY(FRig->Open("1"));
        QVERIFY(!WithDialog(Qt::Key_F5, Qt::NoModifier, [](QWidget& dialog) { dialog.close(); }));
        const QString password = QStringLiteral("Secret Password!");
        FSlot = FRig->Bench.Plug(ProgrammedHid(HidDongleProfile(0x2222), password));
        FRig->Passwords.Answer(QString(), PasswordScript::Leave::Cancel);
        QVERIFY(FRig->WaitFor([&] { return FRig->Passwords.Showings() == 1; }));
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
        QVERIFY(FRig->Boxes.Shown().empty());
        QVERIFY(FRig->Window->KeyPreview());
    }

    // A model 202 dongle keeps one byte of Network Users: the dialog stops at 255.
    void legacy202NetworkUsersStopAt255() {
        LegacyProfile profile = LegacyDongleProfile(0x1111);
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
        QCOMPARE(Field("ediMaxNet")->text(), QStringLiteral("10"));
        const std::string before = FRig->Bench.Image(FSlot);
        QVERIFY(WithDialog(Qt::Key_F4, Qt::NoModifier, [&](QWidget& dialog) {
            LeaveDialog(dialog, Leave::Ok, QStringLiteral("11"));
        }));
        QCOMPARE(Field("ediSpecifiedNet")->text(), QStringLiteral("0"));
        QCOMPARE(FRig->Bench.Image(FSlot), before);
        QVERIFY(FRig->Boxes.Shown().empty());
    }

    // A dongle pulled halfway through a write is not shown with a value it never answered: the
    // window forgets it, and the passes find no dongle.
    void aDonglePulledDuringAWriteIsForgotten() {
        QVERIFY(OpenOn(Family::Hid));
        // How many transfers a whole Counter write takes.
        uint64_t start = 0;
        QVERIFY(WithDialog(Qt::Key_F5, Qt::NoModifier, [&](QWidget& dialog) {
            start = FRig->Bench.Transfers(FSlot);
            LeaveDialog(dialog, Leave::Ok, QStringLiteral("42"));
        }));
        QCOMPARE(Field("ediCounter")->text(), QStringLiteral("42"));
        const auto whole = static_cast<int64_t>(FRig->Bench.Transfers(FSlot) - start);
        QVERIFY(WithDialog(Qt::Key_F5, Qt::NoModifier, [&](QWidget& dialog) {
            FRig->Bench.With<SimHidDongle>(FSlot, [&](SimHidDongle& dongle) { dongle.Faults().UnplugAfter = whole / 2; });
            LeaveDialog(dialog, Leave::Ok, QStringLiteral("43"));
        }));
        QVERIFY(FRig->ContentEmpty());
        QVERIFY(!FRig->CommandsEnabled());
        QVERIFY(!FRig->Window->KeyPreview());
        QVERIFY(FRig->Boxes.Shown().empty());
        QVERIFY(FRig->WaitFor([&] { return FRig->Status() == QStringLiteral("USB Dongle Not Detected "); }));
    }

    void aSwappedDongleIsNotWritten_data() { AddFamilies(); }

    // Another dongle in place before OK: "The lock has changed", neither dongle is written, the
    // window forgets the first and logs in to the second anew.
    void aSwappedDongleIsNotWritten() {
        QFETCH(Family, family);
        QVERIFY(OpenOn(family));
        std::string second, secondImage;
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
        QCOMPARE(Field("ediCounter")->text(), QStringLiteral("0"));
        QCOMPARE(FRig->Bench.Image(second), secondImage);
    }
};

QTEST_MAIN(TestEditing)
#include "tst_Editing.moc"
