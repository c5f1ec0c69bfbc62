#pragma once

#include <QDir>
#include <QObject>
#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// How the window asks for a file: Qt Quick's file dialog, or, where a test drives the window by keys
// (OHMTRAIL_PATH_PROMPT=1), a path field in its place. Users always get the dialog.
class FileChoice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Read at each prompt, so a test can show the real dialog once.
    Q_INVOKABLE bool pathPrompt() const { return qEnvironmentVariableIntValue("OHMTRAIL_PATH_PROMPT") == 1; }

    // The file `name` in `folder`, as a path for the path field (the folder with a trailing slash when no
    // name is proposed) and as a URL for the dialog.
    Q_INVOKABLE QString pathIn(const QUrl &folder, const QString &name) const
    {
        const QDir dir(folder.toLocalFile());
        return name.isEmpty() ? dir.path() + u'/' : dir.filePath(name);
    }
    // What the dialog chose, as a path.
    Q_INVOKABLE QString localPath(const QUrl &file) const { return file.toLocalFile(); }
    // Makes Qt's own file dialog (used where the desktop offers none) opaque and no larger than the
    // window; `overlay` is the window's overlay that holds it. False while it is not there yet.
    Q_INVOKABLE bool fitDialog(QQuickItem *overlay) const;
    Q_INVOKABLE QUrl urlIn(const QUrl &folder, const QString &name) const
    {
        return QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(name));
    }
};
