#pragma once

#include <QLabel>

// A label that acts on a click: the clickable captions beside radio buttons and check boxes, and
// link labels. Given keyboard focus (setFocusPolicy), Enter, Return and Space act as a click too.
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
