/*
 * Every box goes through Show, which settles the default answer for the button set. It then hands
 * the box to the innermost live MessageBoxRecorder, or runs a real QMessageBox captioned with the
 * product caption. Recorders nest: each keeps the one it replaced and puts it back when destroyed,
 * so they have to be destroyed in the reverse order of their creation. Unchanged gives the answer
 * that leaves things as they were, for Escape on a real box and for a recorder with no answer
 * queued.
 */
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
    QMessageBox::StandardButtons shown = QMessageBox::Ok;
    if (buttons == MessageBox::Buttons::YesNo)
        shown = QMessageBox::Yes | QMessageBox::No;
    else if (buttons == MessageBox::Buttons::OkCancel)
        shown = QMessageBox::Ok | QMessageBox::Cancel;
    QMessageBox box(ToQt(icon), QLatin1String(MakerInfo::ProductCaption), text, shown, parent);
    switch (defaultAnswer) {
    case MessageBox::Answer::Ok:
        box.setDefaultButton(QMessageBox::Ok);
        break;
    case MessageBox::Answer::Cancel:
        box.setDefaultButton(QMessageBox::Cancel);
        break;
    case MessageBox::Answer::Yes:
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case MessageBox::Answer::No:
        box.setDefaultButton(QMessageBox::No);
        break;
    }
    // Escape and the close box give the answer that changes nothing.
    switch (box.exec()) {
    case QMessageBox::Ok:
        return MessageBox::Answer::Ok;
    case QMessageBox::Yes:
        return MessageBox::Answer::Yes;
    default:
        // Cancel, No, Escape and the close box all land here and become the set's unchanged
        // answer, such as No for YesNo.
        return MessageBox::Unchanged(buttons);
    }
}

} // namespace

MessageBox::Answer MessageBox::Show(QWidget* parent, const QString& text, Icon icon, Buttons buttons,
                                   Answer defaultAnswer) {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    // A default the set lacks is replaced: YesNo with Ok gets Yes, and OkCancel with Yes gets Ok.
    // Only an explicit No or Cancel is kept.
    if (buttons == Buttons::Ok)
        defaultAnswer = Answer::Ok;
    else if (buttons == Buttons::OkCancel && defaultAnswer != Answer::Cancel)
        defaultAnswer = Answer::Ok;
    else if (buttons == Buttons::YesNo && defaultAnswer != Answer::No)
        defaultAnswer = Answer::Yes;
    return ActiveRecorder != nullptr ? ActiveRecorder->Record({text, icon, buttons, defaultAnswer})
                                     : ShowModal(parent, text, icon, buttons, defaultAnswer);
}

MessageBox::Answer MessageBox::Unchanged(Buttons buttons) {
    switch (buttons) {
    case Buttons::Ok:
        return Answer::Ok;
    case Buttons::OkCancel:
        return Answer::Cancel;
    case Buttons::YesNo:
        break;
    }
    return Answer::No;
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
    // Read before `box` is moved into FShown below.
    const MessageBox::Answer unchanged = MessageBox::Unchanged(box.Buttons);
    if (FWhileShown)
        FWhileShown(box);
    FShown.push_back(std::move(box));
    if (FAnswers.empty())
        return unchanged;
    const MessageBox::Answer answer = FAnswers.front();
    // Queued answers are used first in, first out, one per box whatever its button set; an answer
    // the set lacks is returned as it was queued.
    FAnswers.pop_front();
    return answer;
}
