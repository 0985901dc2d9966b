#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <vector>

class QWidget;

// Every message the program gives the user goes through here: a modal box with an icon, a button
// set and the exact text. User-interface thread only: the device thread hands its boxes over.
class MessageBox {
public:
    enum class Icon { None, Error, Warning, Question };
    enum class Buttons { Ok, OkCancel, YesNo };
    enum class Answer { Ok, Cancel, Yes, No };

    // `defaultAnswer` is what Enter gives; a question that erases something defaults to No.
    static Answer Show(QWidget* parent, const QString& text, Icon icon, Buttons buttons,
                       Answer defaultAnswer = Answer::Yes);
    // What Escape gives: OK, Cancel or No.
    static Answer Unchanged(Buttons buttons);
};

// Test hook. While one lives, no box is shown: each is recorded and answered with the next queued
// answer, or, when none is queued, with the answer that changes nothing.
class MessageBoxRecorder {
public:
    struct Box {
        QString Text;
        MessageBox::Icon Icon;
        MessageBox::Buttons Buttons;
        MessageBox::Answer Default;
    };

    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    void AnswerNext(MessageBox::Answer answer);
    // Runs with each box before it is answered, as while a person reads it.
    void WhileShown(std::function<void(const Box&)> look) { FWhileShown = std::move(look); }
    const std::vector<Box>& Shown() const { return FShown; }

private:
    friend class MessageBox;
    MessageBox::Answer Record(Box box);

    MessageBoxRecorder* const FOuter;
    std::deque<MessageBox::Answer> FAnswers;
    std::vector<Box> FShown;
    std::function<void(const Box&)> FWhileShown;
};
