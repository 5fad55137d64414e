#include "fcform/mainform.h"
#include "platform/registry.h"
#include <QCloseEvent>
MainForm::MainForm()
{
    engine = std::make_unique<ImageProcessor>([this](const std::string& p) { OnThumbReady(p); });
    BuildControls();
}
MainForm::~MainForm() = default;
void MainForm::BuildControls()
{
    setWindowTitle("fotocull");
    resize(1300, 720);
}
bool MainForm::eventFilter(QObject* watched, QEvent* event) { return QWidget::eventFilter(watched, event); }
void MainForm::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
void MainForm::closeEvent(QCloseEvent* event) { QWidget::closeEvent(event); }
void ToolTip::SetToolTip(QWidget* control, const QString& text) const { control->setToolTip(text); }
