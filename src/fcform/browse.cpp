// SPDX-License-Identifier: MIT
// Opening a folder: the chosen file's folder is listed in byte order and the chosen file is shown
// with its neighbours in that order.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QFile>
#include <QFileDialog>
#include <QStringList>

#include "fcform/mainform.h"

FileItem::FileItem(std::string p) : fullPath(std::move(p))
{
    const auto slash = fullPath.rfind('/');
    name = slash == std::string::npos ? fullPath : fullPath.substr(slash + 1);
}

bool IsListedImage(const std::string& fullPath, bool isFolder)
{
    if (isFolder || fullPath.size() < 3)
        return false;
    std::string tail = fullPath.substr(fullPath.size() - 3);
    // ASCII only: a locale's tolower could turn a byte of a multi-byte character into a letter.
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return tail == "jpg" || tail == "bmp" || tail == "gif";
}

bool ByName(const std::string& a, const std::string& b)
{
    // char_traits<char> compares as unsigned char, and a prefix sorts first.
    return a.compare(b) < 0;
}

namespace {
// The folder's listed pictures, sorted. A folder that cannot be read throws.
std::vector<std::string> ListFolder(const std::string& folder)
{
    namespace fs = std::filesystem;
    // A file in the root has an empty folder text; its entries still read "/name".
    const fs::path where = folder.empty() ? fs::path("/") : fs::path(folder);
    std::vector<std::string> paths;
    for (const fs::directory_entry& entry : fs::directory_iterator(where)) {
        std::error_code ec;
        const bool isFolder = entry.is_directory(ec);
        std::string path = folder + "/" + entry.path().filename().string();
        if (IsListedImage(path, isFolder))
            paths.push_back(std::move(path));
    }
    std::sort(paths.begin(), paths.end(), ByName);
    return paths;
}
} // namespace

void MainForm::OnBrowse()
{
    QFileDialog dialog(this, "Open Image");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(QStringList{
        "All Image Files (*.bmp *.ico *.gif *.jpg *.jpeg)",
        "Bitmap Files (*.bmp)",
        "Icon Files (*.ico)",
        "JPEG Files (*.jpg *.jpeg)",
        "All Files (*)",
    });
    engine->Start();
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        lbxFiles->setFocus();
        return;
    }
    const std::string chosen = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
    const auto slash = chosen.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : chosen.substr(0, slash);

    const std::vector<std::string> paths = ListFolder(folder);

    std::string previous, next;
    const auto lower = std::lower_bound(paths.begin(), paths.end(), chosen, ByName);
    if (lower != paths.begin())
        previous = *(lower - 1);
    const auto upper = std::upper_bound(paths.begin(), paths.end(), chosen, ByName);
    if (upper != paths.end())
        next = *upper;

    lbxFiles->setUpdatesEnabled(false);
    lbxFiles->clear();
    for (const std::string& path : paths)
        lbxFiles->addItem(new FileItem(path));
    lbxFiles->setUpdatesEnabled(true);

    const std::string date = engine->DateOf(chosen);
    for (int k = 0; k < lbxFiles->count(); ++k) {
        const auto* item = static_cast<const FileItem*>(lbxFiles->item(k));
        if (item->fullPath == chosen) {
            lbxFiles->setSelectedIndex(k);
            setWindowTitle(QString::fromStdString("fotocull " + item->name + " " + date));
            break;
        }
    }
    ShowPicture(engine->Prepare(previous, chosen, next));
    lbxFiles->setFocus();
}
