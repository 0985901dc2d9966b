// Texts that go to a dongle: a character outside the code page the dongles keep (ISO 8859-1) is
// refused with a message, never turned into another character.
#include "GuiTestSupport.h"
#include "MaxLengthMemo.h"
#include "MessageBox.h"
#include "dialogs/untRepeatInfo.h"

#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// How text comes into the Data memo.
enum class Way { Typed, Pasted, Dropped, Composed };

// Sixteen characters. Whole.left(15) plus one more character makes a password of full length.
const QString Whole = QStringLiteral("0123456789ABCDEF");

// Builds the expected refusal: field is the accessible name or label, and character is how the
// message describes the offending character.
QString Refusal(const QString& field, const QString& character) {
    return QStringLiteral(
               "%1: %2 is not in the ISO 8859-1 (Latin-1) code page, the only characters a dongle keeps.")
        .arg(field, character);
}

void Deliver(Way way, MaxLengthMemo& memo, const QString& text) {
    switch (way) {
    case Way::Typed: {
        // A key press with key code 0 and only text reaches the memo as typed text with no key
        // attached.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(&memo, &press);
        break;
    }
    case Way::Pasted: {
        QApplication::clipboard()->setText(text);
        QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
        break;
    }
    case Way::Dropped: {
        QMimeData data;
        data.setText(text);
        const QPoint end = memo.viewport()->rect().center();
        QDragEnterEvent enter(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Drag and drop events go to the viewport, which is where a scroll-area editor receives
        // them.
        QApplication::sendEvent(memo.viewport(), &enter);
        QDropEvent drop(QPointF(end), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(memo.viewport(), &drop);
        break;
    }
    case Way::Composed: {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(&memo, &commit);
        break;
    }
    }
}

} // namespace

Q_DECLARE_METATYPE(Way)

class TestCodePage : public QObject {
    Q_OBJECT

private slots:
    void theDataMemoRefusesACharacterADongleCannotKeep_data() {
        QTest::addColumn<Way>("way");
        QTest::addColumn<QString>("text");
        // Refused holds the description the message should use for the offending character.
        QTest::addColumn<QString>("refused"); // empty: the text goes in
        struct Case {
            const char* Name;
            QString Text;
            QString Refused;
        };
        const Case cases[] = {
            {"euro sign", QStringLiteral("5 \u20AC"), QStringLiteral("the character \"\u20AC\" (U+20AC)")},
            {"ideograph", QStringLiteral("\u65E5"), QStringLiteral("the character \"\u65E5\" (U+65E5)")},
            {"beyond the first plane", QStringLiteral("a\U0001F600"),
             QStringLiteral("the character \"\U0001F600\" (U+1F600)")},
            {"last of the code page", QStringLiteral("\u00FF"), QString()},
            {"accented letters", QStringLiteral("Caf\u00E9 \u00A9"), QString()},
        };
        const std::pair<const char*, Way> ways[] = {{"typed", Way::Typed},
                                                    {"pasted", Way::Pasted},
                                                    {"dropped", Way::Dropped},
                                                    {"composed", Way::Composed}};
        for (const auto& [wayName, way] : ways)
            for (const Case& c : cases) {
                // A key gives one character at a time.
                if (way == Way::Typed && c.Text.toUcs4().size() > 1)
                    continue;
                QTest::addRow("%s: %s", wayName, c.Name) << way << c.Text << c.Refused;
            }
    }

    // Whichever way it comes, the text goes in whole or not at all; a refusal names the character.
    void theDataMemoRefusesACharacterADongleCannotKeep() {
        QFETCH(Way, way);
        QFETCH(QString, text);
        QFETCH(QString, refused);
        MessageBoxRecorder boxes;
        // The memo starts with "Licence " and the cursor at the end, so accepted text shows up
        // appended and a refusal leaves exactly the starting text.
        MaxLengthMemo memo(150);
        memo.setAccessibleName(QStringLiteral("Data"));
        memo.setPlainText(QStringLiteral("Licence "));
        memo.moveCursor(QTextCursor::End);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));

        Deliver(way, memo, text);

        if (refused.isEmpty()) {
            QCOMPARE(memo.toPlainText(), QStringLiteral("Licence ") + text);
            QVERIFY(boxes.Shown().empty());
            return;
        }
        QCOMPARE(memo.toPlainText(), QStringLiteral("Licence "));
        QCOMPARE(boxes.Shown().size(), std::size_t(1));
        QCOMPARE(boxes.Shown()[0].Text, Refusal(QStringLiteral("Data"), refused));
        QVERIFY(boxes.Shown()[0].Icon == MessageBox::Icon::Warning);
    }

    void theBatchWindowRefusesWhatADongleCannotKeep_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        // A password refusal says "a character typed" without naming it, while the Data row names
        // the character and its code point.
        const QString euroPassword = Whole.left(15) + QChar(0x20AC);
        QTest::newRow("password") << euroPassword << QString()
                                  << Refusal(QStringLiteral("New Password"),
                                             QStringLiteral("a character typed"))
                                  << QStringLiteral("ediNewPass");
        // Data the program sets is checked as well as typed Data.
        QTest::newRow("Data") << Whole << QStringLiteral("5 \u20AC")
                              << Refusal(QStringLiteral("Data"),
                                         QStringLiteral("the character \"\u20AC\" (U+20AC)"))
                              << QStringLiteral("ediData");
    }

    // "Start" says which field holds the character, and nothing starts.
    void theBatchWindowRefusesWhatADongleCannotKeep() {
        QFETCH(QString, password);
        QFETCH(QString, data);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        MessageBoxRecorder boxes;
        CountingBeeper bell;
        QWidget owner;
        TfrmRepeatInfo window(bell, &owner);
        window.SetHidFamily(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy starts(&window, &TfrmRepeatInfo::Started);
        // Both new-password fields get the same text, so a mismatch cannot be what stops the
        // start. The Data row uses Whole here, a password with no fault.
        for (const char* name : {"ediNewPass", "ediConfirmPass"})
            window.findChild<QLineEdit*>(QLatin1String(name))->setText(password);
        window.findChild<QPlainTextEdit*>(QStringLiteral("ediData"))->setPlainText(data);

        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnStart")), Qt::LeftButton);

        // No Started signal may be emitted when the check fails.
        QCOMPARE(starts.count(), 0);
        QCOMPARE(boxes.Shown().size(), std::size_t(1));
        QCOMPARE(boxes.Shown()[0].Text, message);
        // QTRY_COMPARE polls, since focus reaches the named field only after the event loop runs.
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), focus);
    }
};

QTEST_MAIN(TestCodePage)
#include "tst_CodePage.moc"
