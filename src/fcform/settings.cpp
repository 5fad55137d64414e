// SPDX-License-Identifier: MIT
#include "fcform/mainform.h"

#include <QLineEdit>

#include "imageprocessor/targetsize.h"
#include "platform/console.h"
#include "platform/registry.h"

namespace {
constexpr char keyName[] = "Software\\fotocull";
constexpr char defaultFolder[] = "/tmp/";

// A value stored with another type counts as missing.
template <class T>
T Typed(const RegistryValue& stored, const T& defaultValue)
{
    const T* value = std::get_if<T>(&stored);
    return value ? *value : defaultValue;
}
} // namespace

void MainForm::LoadSettings()
{
    // An exception ends the load where it happens: whatever was set before it stays. If
    // CreateSubKey itself throws, settingsKey keeps its initial null and OnClosed then writes
    // nothing.
    try {
        settingsKey = RegistryKey::CreateSubKey(keyName);
        const std::string path = Typed<std::string>(
            settingsKey->GetValue("path", std::string(defaultFolder)), defaultFolder);
        txtOutFile->setText(QString::fromStdString(path + "pic01.jpg"));
        const uint32_t maxX = Typed<uint32_t>(settingsKey->GetValue("maxX", uint32_t{1200}), 1200);
        const uint32_t maxY = Typed<uint32_t>(settingsKey->GetValue("maxY", uint32_t{900}), 900);
        const auto width = static_cast<int32_t>(maxX);
        const auto height = static_cast<int32_t>(maxY);
        // A stored number above 2147483647 turns negative in the casts, 4294967295 into -1, and
        // then neither side reaches the target size, though both boxes still show the numbers as
        // stored.
        if (width > 0 && height > 0)
            StoreTargetSize(width, height);
        txtWidth->setText(QString::number(maxX));
        txtHeight->setText(QString::number(maxY));
    } catch (const std::exception& e) {
        ConsoleLine(std::string("registry error: ") + e.what());
    }
}

void MainForm::OnClosed()
{
    // Comes before the early return, so the engine is stopped even when there is nothing to write.
    engine->Stop();
    const std::string s = txtOutFile->text().toStdString();
    const std::size_t slash = s.rfind('/');
    if (slash == std::string::npos || !settingsKey)
        return;
    // Keeps the trailing slash because LoadSettings appends the file name directly: /tmp/a/x07.jpg
    // is stored as /tmp/a/.
    settingsKey->SetValue("path", s.substr(0, slash + 1));
    const Size target = LoadTargetSize();
    settingsKey->SetValue("maxX", static_cast<uint32_t>(target.width));
    settingsKey->SetValue("maxY", static_cast<uint32_t>(target.height));
    settingsKey->Close();
    // A closed key is done with; a second close of the window writes nothing more.
    settingsKey.reset();
}
