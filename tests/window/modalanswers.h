// SPDX-License-Identifier: MIT
#pragma once
// Answers modal dialogs from the event loop as they open, one answer per dialog in order, and
// records every message box it meets. A dialog beyond the answers is recorded and rejected, so
// a test that meets an unexpected question fails instead of hanging.
#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

struct BoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::TextFormat format = Qt::AutoText;
};

class ModalAnswers {
public:
    using Answer = std::function<void(QWidget* modal)>;

    explicit ModalAnswers(std::vector<Answer> answers = {}) : answers_(std::move(answers))
    {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }

    // Clicks the given button of a message box.
    static Answer Press(QMessageBox::StandardButton which)
    {
        return [which](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box != nullptr && box->button(which) != nullptr)
                box->button(which)->click();
            else if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        };
    }

    std::vector<BoxSeen> boxes; // every message box met, in order
    int dialogs = 0;            // every modal met
    int unexpected = 0;         // modals met after the answers ran out

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == last_.data())
            return;
        last_ = modal;
        ++dialogs;
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            boxes.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                             box->textFormat()});
        if (next_ < answers_.size()) {
            answers_[next_++](modal);
            return;
        }
        ++unexpected;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }

    std::vector<Answer> answers_;
    std::size_t next_ = 0;
    QPointer<QWidget> last_;
    QTimer timer_;
};
