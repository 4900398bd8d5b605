#pragma once

#include <QString>

namespace orvello {

// Which separator the path helpers work on. Linux paths use "/", and a leading run of
// separators becomes one "/" (POSIX has no UNC prefix); the Windows forms keep "\" and a
// leading "\\" for a Windows build.
enum class PathStyle { Posix, Windows };

#ifdef Q_OS_WIN
inline constexpr PathStyle NativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle NativePathStyle = PathStyle::Posix;
#endif

QChar pathSeparator(PathStyle style = NativePathStyle);
QString GetFileName(const QString& path, PathStyle style = NativePathStyle);
QString GetFolderPath(const QString& path, PathStyle style = NativePathStyle);
QString StripExtension(const QString& name);
QString NormalizeSlashes(const QString& path, PathStyle style = NativePathStyle);
bool IsFolder(const QString& path);
bool PathExists(const QString& path);

} // namespace orvello
