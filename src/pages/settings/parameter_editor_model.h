#pragma once

#include "core/models/bms_parameters.h"
#include "param_categories_model.h"

#include <QObject>
#include <cstdint>
#include <optional>

class AppState;
class KeyValueStore;
class ScreenLanguage;
class SettingsVisit;

// The settings page's parameter block for one visit: reading and writing it, the password lock, the
// edit buffer and its dialog. Each visit starts locked, with the held read (if any) as the buffer.
class ParameterEditorModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool unlocked READ unlocked NOTIFY lockChanged)
    Q_PROPERTY(Body body READ body NOTIFY bodyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY bodyChanged)
    Q_PROPERTY(bool showWriteButton READ showWriteButton NOTIFY lockChanged)
    Q_PROPERTY(QString outOfRangeText READ outOfRangeText NOTIFY languageChanged)
    Q_PROPERTY(ParamCategoriesModel *categories READ categories CONSTANT)

public:
    enum class Body { Hint, Loading, Error, Parameters };
    Q_ENUM(Body)
    enum class EditResult { Accepted, NotANumber, OutOfRange };
    Q_ENUM(EditResult)

    ParameterEditorModel(AppState &state, KeyValueStore &store, ScreenLanguage &language,
                         SettingsVisit &visit, QObject *parent = nullptr);

    bool unlocked() const { return m_unlocked; }
    Body body() const;
    QString errorText() const;
    bool hasEditBuffer() const { return m_editValues.has_value(); }
    bool showWriteButton() const { return m_unlocked && hasEditBuffer(); }
    const std::optional<QList<std::uint16_t>> &editValues() const { return m_editValues; }
    QString outOfRangeText() const;
    ParamCategoriesModel *categories() { return &m_categories; }
    // The row of the parameter at `index` of the block, as the page shows it; nullopt without a buffer.
    std::optional<ParamRow> row(int index) const;

    // Toolbar.
    Q_INVOKABLE void readParams();
    Q_INVOKABLE void toggleLock();
    // True when the text is the administrator password; otherwise tells "Wrong Password".
    Q_INVOKABLE bool unlock(const QString &password);

    // Edit buffer, by the parameter's index in the block.
    Q_INVOKABLE void flipSwitch(int index);
    // The dialog's starting text: the displayed value of the buffer entry.
    Q_INVOKABLE QString editText(int index) const;
    // Parses and rounds the text into the buffer entry; anything but Accepted keeps the dialog open.
    Q_INVOKABLE ParameterEditorModel::EditResult commitEdit(int index, const QString &text);
    Q_INVOKABLE void writeParams();

signals:
    void lockChanged();
    void bodyChanged();
    void languageChanged();
    // A transient message for the user.
    void message(const QString &text);

private:
    void startVisit();
    void refresh();
    void editBufferChanged();

    AppState &m_state;
    KeyValueStore &m_store;
    ScreenLanguage &m_language;
    SettingsVisit &m_visit;
    bool m_unlocked = false;
    std::optional<QList<std::uint16_t>> m_editValues;
    std::optional<BmsParameters> m_loaded;
    ParamCategoriesModel m_categories{m_editValues};
};
