#include "MessageBox.h"

#include "MakerInfo.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace {

// The recorder in force; only the user-interface thread reads or changes it.
MessageBoxRecorder* ActiveRecorder = nullptr;

QMessageBox::Icon ToQt(MessageBox::Icon icon) {
    switch (icon) {
    case MessageBox::Icon::Error:
        return QMessageBox::Critical;
    case MessageBox::Icon::Warning:
        return QMessageBox::Warning;
    case MessageBox::Icon::Question:
        return QMessageBox::Question;
    case MessageBox::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

MessageBox::Answer ShowModal(QWidget* parent, const QString& text, MessageBox::Icon icon,
                             MessageBox::Buttons buttons, MessageBox::Answer defaultAnswer) {
    const bool yesNo = buttons == MessageBox::Buttons::YesNo;
    QMessageBox box(ToQt(icon), QLatin1String(MakerInfo::ProductCaption), text,
                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    // Escape and the close box answer No.
    if (!yesNo)
        box.setDefaultButton(QMessageBox::Ok);
    else
        box.setDefaultButton(defaultAnswer == MessageBox::Answer::No ? QMessageBox::No : QMessageBox::Yes);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return MessageBox::Answer::Yes;
    case QMessageBox::No:
        return MessageBox::Answer::No;
    default:
        return yesNo ? MessageBox::Answer::No : MessageBox::Answer::Ok;
    }
}

} // namespace

MessageBox::Answer MessageBox::Show(QWidget* parent, const QString& text, Icon icon, Buttons buttons,
                                   Answer defaultAnswer) {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    if (buttons == Buttons::Ok)
        defaultAnswer = Answer::Ok;
    return ActiveRecorder != nullptr ? ActiveRecorder->Record({text, icon, buttons, defaultAnswer})
                                     : ShowModal(parent, text, icon, buttons, defaultAnswer);
}

MessageBoxRecorder::MessageBoxRecorder() : FOuter(ActiveRecorder) {
    ActiveRecorder = this;
}

MessageBoxRecorder::~MessageBoxRecorder() {
    ActiveRecorder = FOuter;
}

void MessageBoxRecorder::AnswerNext(MessageBox::Answer answer) {
    FAnswers.push_back(answer);
}

MessageBox::Answer MessageBoxRecorder::Record(Box box) {
    const MessageBox::Answer unchanged =
        box.Buttons == MessageBox::Buttons::YesNo ? MessageBox::Answer::No : MessageBox::Answer::Ok;
    FShown.push_back(std::move(box));
    if (FAnswers.empty())
        return unchanged;
    const MessageBox::Answer answer = FAnswers.front();
    FAnswers.pop_front();
    return answer;
}
