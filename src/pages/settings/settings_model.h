#pragma once

#include "core/models/bms_parameters.h"

#include <QAbstractListModel>
#include <QFuture>
#include <QObject>
#include <cstdint>
#include <optional>

class AppState;
class KeyValueStore;
class ScreenLanguage;
class SettingsModel;

// The parameter categories as cards, each row showing a value of the edit buffer.
class ParamCategoriesModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { NameRole = Qt::UserRole + 1, RowsRole };

    explicit ParamCategoriesModel(SettingsModel &owner) : m_owner(owner) {}

    void rebuild();
    void valuesChanged();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    SettingsModel &m_owner;
    QList<ParamCategory> m_categories;
};

// The settings page's state for one visit: reading and writing the parameter block, the password lock,
// the edit buffer and its dialog, the remote-control card and the language switch. enter() and leave()
// bracket a visit; work that finishes after the page has gone shows nothing and sends nothing more.
class SettingsModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool unlocked READ unlocked NOTIFY changed)
    Q_PROPERTY(Body body READ body NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasEditBuffer READ hasEditBuffer NOTIFY changed)
    Q_PROPERTY(bool showWriteButton READ showWriteButton NOTIFY changed)
    Q_PROPERTY(bool chargeMosOn READ chargeMosOn NOTIFY changed)
    Q_PROPERTY(bool dischargeMosOn READ dischargeMosOn NOTIFY changed)
    Q_PROPERTY(QString outOfRangeText READ outOfRangeText NOTIFY changed)
    Q_PROPERTY(QVariantList commands READ commands NOTIFY changed)
    Q_PROPERTY(ParamCategoriesModel *categories READ categories CONSTANT)

public:
    enum class Body { Hint, Loading, Error, Parameters };
    Q_ENUM(Body)
    enum class EditResult { Accepted, NotANumber, OutOfRange };
    Q_ENUM(EditResult)

    static constexpr std::uint16_t kChargeMosRegister = 0x1806;
    static constexpr std::uint16_t kDischargeMosRegister = 0x1807;

    SettingsModel(AppState &state, KeyValueStore &store, ScreenLanguage &language, QObject *parent = nullptr);

    Q_INVOKABLE void enter();
    Q_INVOKABLE void leave();
    bool isShown() const { return m_shown; }

    bool unlocked() const { return m_unlocked; }
    Body body() const;
    QString errorText() const;
    bool hasEditBuffer() const { return m_editValues.has_value(); }
    bool showWriteButton() const { return m_unlocked && hasEditBuffer(); }
    const std::optional<QList<std::uint16_t>> &editValues() const { return m_editValues; }
    bool chargeMosOn() const;
    bool dischargeMosOn() const;
    QString outOfRangeText() const;
    QVariantList commands() const;
    ParamCategoriesModel *categories() { return &m_categories; }

    // Toolbar.
    Q_INVOKABLE void readParams();
    Q_INVOKABLE void toggleLock();
    // True when the text is the administrator password; otherwise tells "Wrong Password".
    Q_INVOKABLE bool unlock(const QString &password);

    // Edit buffer.
    Q_INVOKABLE void flipSwitch(int index);
    // The dialog's starting text: the displayed value of the buffer entry.
    Q_INVOKABLE QString editText(int index) const;
    // Parses and rounds the text into the buffer entry; anything but Accepted keeps the dialog open.
    Q_INVOKABLE SettingsModel::EditResult commitEdit(int index, const QString &text);
    Q_INVOKABLE void writeParams();

    // Remote control.
    Q_INVOKABLE void toggleMos(bool charge);
    Q_INVOKABLE void sendCommand(int registerAddress, const QString &dialogTitle);

    // Language.
    Q_INVOKABLE void switchLanguage(const QString &code);

    // Row texts for the categories model.
    QVariantMap rowFor(const ParamDef &def) const;

signals:
    void changed();
    // A transient message for the user.
    void message(const QString &text);

private:
    void refresh();
    bool linkUp() const;
    QFuture<void> runToggleMos(std::uint16_t registerAddress, std::uint16_t value, int visit);
    QFuture<void> runCommand(std::uint16_t registerAddress, QString title, int visit);

    AppState &m_state;
    KeyValueStore &m_store;
    ScreenLanguage &m_language;
    ParamCategoriesModel m_categories;
    bool m_shown = false;
    int m_visit = 0;
    bool m_unlocked = false;
    std::optional<QList<std::uint16_t>> m_editValues;
    std::optional<BmsParameters> m_loaded;
};
