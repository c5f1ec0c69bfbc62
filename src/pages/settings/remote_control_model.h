#pragma once

#include "core/models/remote_commands.h"

#include <QAbstractListModel>
#include <QFuture>
#include <QObject>

class AppState;
class ScreenLanguage;
class SettingsVisit;

// The confirmed one-shot commands as the card's buttons, in the screen's language.
class RemoteCommandsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // key: ohmtrail-cli's name of the command; glyph: its icon; tint: its colour; question: the
    // confirmation's text.
    enum Role { KeyRole = Qt::UserRole + 1, LabelRole, GlyphRole, TintRole, TitleRole, QuestionRole };

    explicit RemoteCommandsModel(ScreenLanguage &language, QObject *parent = nullptr);

    const RemoteCommand &command(int row) const { return m_commands.at(row); }
    // Texts anew after a language switch.
    void languageChanged();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    ScreenLanguage &m_language;
    QList<RemoteCommand> m_commands;
};

// The settings page's remote-control card: the two MOS switches, which follow the flags the BMS
// reports, and the one-shot commands, sent once the user confirmed them.
class RemoteControlModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool chargeMosOn READ chargeMosOn NOTIFY mosChanged)
    Q_PROPERTY(bool dischargeMosOn READ dischargeMosOn NOTIFY mosChanged)
    Q_PROPERTY(RemoteCommandsModel *commands READ commands CONSTANT)
    // A parameter write or a command is on its way: the switches and buttons wait for it.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The switches and buttons need a linked board; while none is, they are off and say why.
    Q_PROPERTY(bool linkUp READ linkUp NOTIFY linkChanged)
    Q_PROPERTY(QString noLinkReason READ noLinkReason NOTIFY linkChanged)

public:
    RemoteControlModel(AppState &state, ScreenLanguage &language, SettingsVisit &visit,
                       QObject *parent = nullptr);

    bool chargeMosOn() const;
    bool dischargeMosOn() const;
    RemoteCommandsModel *commands() { return &m_commands; }
    bool busy() const;
    bool linkUp() const;
    QString noLinkReason() const;

    // Writes the opposite of what the BMS reports, then reads the status back 500 ms later.
    Q_INVOKABLE void toggleMos(bool charge);
    // Sends the command of that row of `commands`.
    Q_INVOKABLE void send(int row);

signals:
    void mosChanged();
    void busyChanged();
    void linkChanged();
    // A transient message for the user.
    void message(const QString &text);

private:
    bool flagOn(const QString &key) const;
    QFuture<void> runToggleMos(std::uint16_t registerAddress, std::uint16_t value, int visit);
    QFuture<void> runCommand(RemoteCommand command, int visit);

    AppState &m_state;
    ScreenLanguage &m_language;
    SettingsVisit &m_visit;
    RemoteCommandsModel m_commands;
};
