#include "dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <algorithm>

namespace orvello {

namespace {

// A box that opens centred over its owner's window, or over the screen while that window is not
// shown yet (a report during start-up), and all of it on the screen. Qt places a dialog before
// the box has its final size (a message box sizes itself to its text as it shows), and over a
// hidden owner wherever that happens to be.
template <typename Box> class Centred : public Box
{
public:
    using Box::Box;

protected:
    void showEvent(QShowEvent* event) override
    {
        Box::showEvent(event);
        const QWidget* owner = this->parentWidget() ? this->parentWidget()->window() : nullptr;
        const bool overOwner = owner && owner->isVisible();
        const QScreen* screen = overOwner ? owner->screen() : this->screen();
        if (!screen)
            return;
        const QRect free = screen->availableGeometry();
        QRect area = this->frameGeometry();
        area.moveCenter(overOwner ? owner->frameGeometry().center() : free.center());
        area.moveLeft(std::max(free.left(), std::min(area.left(), free.right() - area.width() + 1)));
        area.moveTop(std::max(free.top(), std::min(area.top(), free.bottom() - area.height() + 1)));
        this->move(area.topLeft());
    }
};

} // namespace

QString messageBoxText(const QString& text)
{
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines;
}

void QtDialogs::showMessage(QWidget* owner, const QString& title, const QString& text, MessageIcon icon)
{
    Centred<QMessageBox> box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon, title,
                             messageBoxText(text), QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtDialogs::askYesNo(QWidget* owner, const QString& title, const QString& text)
{
    Centred<QMessageBox> box(QMessageBox::NoIcon, title, messageBoxText(text),
                             QMessageBox::Yes | QMessageBox::No, owner);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

QString QtDialogs::inputBox(QWidget* owner, const QString& title, const QString& prompt,
                            const QString& preset)
{
    Centred<QInputDialog> box(owner);
    box.setWindowTitle(title);
    box.setLabelText(messageBoxText(prompt));
    box.setTextValue(preset);
    return box.exec() == QDialog::Accepted ? box.textValue() : QString();
}

QStringList QtDialogs::openFileNames(QWidget* owner, const QString& title, const QString& filter)
{
    // Qt's dialog returns every selection whole, however long.
    return QFileDialog::getOpenFileNames(owner, title, QString(), filter, nullptr,
                                         QFileDialog::DontUseNativeDialog);
}

QString QtDialogs::BrowseForFolder(QWidget* owner, const QString& prompt, const QString& initialFolder)
{
    if (m_browsing)
        return {};
    m_browsing = true;
    QFileDialog dialog(owner, prompt);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    const QFileInfo initial(initialFolder);
    if (!initialFolder.isEmpty() && initial.isDir()) {
        // Open in the folder's parent with the folder itself selected.
        dialog.setDirectory(initial.absoluteDir());
        dialog.selectFile(initial.absoluteFilePath());
    }
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    m_browsing = false;
    return chosen ? QDir::cleanPath(dialog.selectedFiles().constFirst()) : QString();
}

void QtDialogs::openFolder(const QString& folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void QtDialogs::showAbout(QWidget* owner, const QString& title, const QString& text)
{
    // QMessageBox::about's box, centred as the others.
    Centred<QMessageBox> box(QMessageBox::NoIcon, title, messageBoxText(text), QMessageBox::Ok, owner);
    const QIcon icon = owner ? owner->windowIcon() : QApplication::windowIcon();
    if (!icon.isNull())
        box.setIconPixmap(
            icon.pixmap(box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box)));
    box.exec();
}

void QtDialogs::showAboutQt(QWidget* owner, const QString& title)
{
    QMessageBox::aboutQt(owner, title);
}

} // namespace orvello
