#include "dialogs.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

namespace orvello {

QString messageBoxText(const QString& text)
{
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines;
}

void QtDialogs::showMessage(QWidget* owner, const QString& title, const QString& text, MessageIcon icon)
{
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon, title,
                    messageBoxText(text), QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtDialogs::askYesNo(QWidget* owner, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, title, messageBoxText(text), QMessageBox::Yes | QMessageBox::No,
                    owner);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

QString QtDialogs::inputBox(QWidget* owner, const QString& title, const QString& prompt,
                            const QString& preset)
{
    QInputDialog box(owner);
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

QString QtDialogs::saveFileName(QWidget* owner, const QString& title, const QString& suggestedPath,
                                const QString& filter)
{
    return QFileDialog::getSaveFileName(owner, title, suggestedPath, filter);
}

void QtDialogs::setClipboard(const QString& plainText, const QString& html)
{
    auto* data = new QMimeData;
    data->setText(plainText);
    data->setHtml(html);
    QGuiApplication::clipboard()->setMimeData(data); // takes it
}

void QtDialogs::openFolder(const QString& folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void QtDialogs::showAbout(QWidget* owner, const QString& title, const QString& text)
{
    QMessageBox::about(owner, title, messageBoxText(text));
}

void QtDialogs::showAboutQt(QWidget* owner, const QString& title)
{
    QMessageBox::aboutQt(owner, title);
}

} // namespace orvello
