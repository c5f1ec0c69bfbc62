#pragma once

#include "core/models/bms_parameters.h"
#include "param_categories_model.h"
#include "parameter_changes_model.h"
#include "parameter_review.h"

#include <QFuture>
#include <QObject>
#include <QUrl>
#include <cstdint>
#include <optional>

class AppState;
class KeyValueStore;
class ScreenLanguage;
class SettingsVisit;
struct ParameterWriteResult;

// The settings page's parameter block for one visit: reading and writing it, the password lock, the
// edit buffer and its dialog, the review before a write and the report after it, and parameter files.
// Each visit starts locked, with the held read (if any) as the buffer. Edits are never dropped without
// the user's word: a read that arrives while edits exist updates what the board holds and keeps them.
class ParameterEditorModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool unlocked READ unlocked NOTIFY lockChanged)
    Q_PROPERTY(Body body READ body NOTIFY bodyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY bodyChanged)
    Q_PROPERTY(bool showWriteButton READ showWriteButton NOTIFY lockChanged)
    Q_PROPERTY(bool writing READ writing NOTIFY writingChanged)
    // Reading and writing need a linked board; while none is, the buttons are off and say why.
    Q_PROPERTY(bool linkUp READ linkUp NOTIFY linkChanged)
    Q_PROPERTY(QString noLinkReason READ noLinkReason NOTIFY linkChanged)
    // What the page says while it holds no block: how to read one, or that a board must be linked first.
    Q_PROPERTY(QString hintText READ hintText NOTIFY linkChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY lockChanged)
    Q_PROPERTY(int unsavedCount READ unsavedCount NOTIFY editsChanged)
    Q_PROPERTY(QString outOfRangeText READ outOfRangeText NOTIFY languageChanged)
    Q_PROPERTY(ParamCategoriesModel *categories READ categories CONSTANT)
    Q_PROPERTY(ParameterReview *review READ review CONSTANT)
    Q_PROPERTY(ParameterChangesModel *writeReport READ writeReport CONSTANT)

public:
    enum class Body { Hint, Loading, Error, Parameters };
    Q_ENUM(Body)
    enum class EditResult { Accepted, NotANumber, OutOfRange, NeedsConfirmation };
    Q_ENUM(EditResult)

    ParameterEditorModel(AppState &state, KeyValueStore &store, ScreenLanguage &language,
                         SettingsVisit &visit, QObject *parent = nullptr);

    bool unlocked() const { return m_unlocked; }
    Body body() const;
    QString errorText() const;
    bool hasEditBuffer() const { return m_buffer.values.has_value(); }
    bool showWriteButton() const { return m_unlocked && hasEditBuffer(); }
    bool writing() const;
    bool linkUp() const;
    QString noLinkReason() const;
    QString hintText() const;
    bool canSave() const { return m_buffer.held.has_value(); }
    int unsavedCount() const { return m_buffer.editedCount(); }
    const std::optional<QList<std::uint16_t>> &editValues() const { return m_buffer.values; }
    const EditBuffer &editBuffer() const { return m_buffer; }
    QString outOfRangeText() const;
    ParamCategoriesModel *categories() { return &m_categories; }
    ParameterReview *review() { return &m_review; }
    ParameterChangesModel *writeReport() { return &m_writeReport; }
    // The row of the parameter at `index` of the block, as the page shows it; nullopt without a buffer.
    std::optional<ParamRow> row(int index) const;

    // Toolbar. With unsaved edits, readParams() asks first (discardRequested) and reads nothing.
    Q_INVOKABLE void readParams();
    Q_INVOKABLE void discardAndRead();
    Q_INVOKABLE void toggleLock();
    // True when the text is the administrator password; otherwise tells "Wrong Password", or, while the
    // saved password is lost, that it must be set again first.
    Q_INVOKABLE bool unlock(const QString &password);

    // Edit buffer, by the parameter's index in the block.
    Q_INVOKABLE void flipSwitch(int index);
    // The dialog's starting text: the displayed value of the buffer entry.
    Q_INVOKABLE QString editText(int index) const;
    // Parses and rounds the text into the buffer entry; anything but Accepted keeps the dialog open.
    // A new MODBUS address needs `confirmed` (NeedsConfirmation until then; addressWarning() says why).
    Q_INVOKABLE ParameterEditorModel::EditResult commitEdit(int index, const QString &text,
                                                            bool confirmed = false);
    Q_INVOKABLE QString addressWarning(const QString &text) const;

    // Opens the review of the edits (reviewRequested), or says that nothing differs; nothing while
    // locked.
    Q_INVOKABLE void writeParams();
    // Writes what the review shows, verifies it and reports. While locked (a file loaded before
    // unlocking) it writes nothing and asks for the password (passwordNeeded) instead.
    Q_INVOKABLE void confirmWrite();
    // unlock(), then the write of the review on success.
    Q_INVOKABLE bool unlockAndWrite(const QString &password);

    // Parameter files. A loaded file opens the review with its values as the new ones, locked or not.
    // The prompts start in the Documents folder (made if missing); saving proposes a name there.
    Q_INVOKABLE QUrl fileFolder() const;
    Q_INVOKABLE QString suggestedFileName() const;
    Q_INVOKABLE bool saveToFile(const QString &path);
    Q_INVOKABLE bool loadFromFile(const QString &path);

signals:
    void lockChanged();
    void bodyChanged();
    void editsChanged();
    void writingChanged();
    void linkChanged();
    void languageChanged();
    // A transient message for the user.
    void message(const QString &text);
    // Read Params with unsaved edits: the question to ask before discarding them.
    void discardRequested(const QString &question);
    void reviewRequested();
    // A write was confirmed while locked: the password to ask for before unlockAndWrite().
    void passwordNeeded();
    // After a write the board did not take in full: `title` above the rows of writeReport.
    void writeReported(const QString &title);

private:
    void startVisit();
    void refresh();
    void takeRead(const QList<std::uint16_t> &registers);
    void editBufferChanged();
    bool linkUpOrSay();
    void openReview(QList<std::uint16_t> proposed, QString otherBoardWarning);
    QFuture<void> runWrite(QList<std::uint16_t> values);
    void report(const ParameterWriteResult &result, const QList<std::uint16_t> &values);
    QFuture<void> recheckLater(QList<std::uint16_t> written);

    AppState &m_state;
    KeyValueStore &m_store;
    ScreenLanguage &m_language;
    SettingsVisit &m_visit;
    bool m_unlocked = false;
    EditBuffer m_buffer;
    std::optional<BmsParameters> m_loaded; // the read the buffer last took, to tell new reads apart
    ParamCategoriesModel m_categories{m_buffer};
    ParameterReview m_review;
    ParameterChangesModel m_writeReport;
};
