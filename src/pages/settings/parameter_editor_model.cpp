#include "parameter_editor_model.h"

#include "core/storage/admin_password.h"
#include "pages/screen_language.h"
#include "providers/app_state.h"
#include "providers/parameter_reader.h"
#include "settings_visit.h"

ParameterEditorModel::ParameterEditorModel(AppState &state, KeyValueStore &store, ScreenLanguage &language,
                                           SettingsVisit &visit, QObject *parent)
    : QObject(parent), m_state(state), m_store(store), m_language(language), m_visit(visit)
{
    connect(&m_visit, &SettingsVisit::entered, this, &ParameterEditorModel::startVisit);
    connect(&m_state.settingsProvider(), &SettingsNotifier::stateChanged, this,
            &ParameterEditorModel::refresh);
    // Category and parameter names come from S::current(), which a language switch replaces.
    connect(&m_language, &ScreenLanguage::changed, this, [this] {
        m_categories.rebuild();
        emit languageChanged();
    });
}

void ParameterEditorModel::startVisit()
{
    m_unlocked = false;
    m_editValues.reset();
    m_loaded.reset();
    emit lockChanged();
    refresh();
}

void ParameterEditorModel::refresh()
{
    const ParameterState &state = m_state.settingsProvider().state();
    if (m_visit.isShown() && state.kind == ParameterState::Kind::Data && state.parameters &&
        !(m_loaded && m_loaded->isSameRead(*state.parameters))) {
        // A new read replaces the buffer and drops edits; a rebuild for any other reason keeps it.
        m_loaded = state.parameters;
        m_editValues = state.parameters->registers();
        m_categories.rebuild();
        emit lockChanged(); // the write button shows with a buffer
    } else if (!m_editValues) {
        m_categories.rebuild();
    }
    emit bodyChanged();
}

ParameterEditorModel::Body ParameterEditorModel::body() const
{
    const ParameterState &state = m_state.settingsProvider().state();
    switch (state.kind) {
    case ParameterState::Kind::Loading:
        return Body::Loading;
    case ParameterState::Kind::Error:
        return Body::Error;
    case ParameterState::Kind::Data:
        break;
    }
    return state.parameters && m_editValues ? Body::Parameters : Body::Hint;
}

QString ParameterEditorModel::errorText() const
{
    return m_state.settingsProvider().state().error;
}

QString ParameterEditorModel::outOfRangeText() const
{
    // The catalogue's register range check has no text of its own in S; this one is the dialog's.
    return m_language.code() == QLatin1String("en") ? QStringLiteral("Out of range")
                                                    : QStringLiteral("超出范围");
}

std::optional<ParamRow> ParameterEditorModel::row(int index) const
{
    if (!m_editValues || index < 0 || index >= m_editValues->size())
        return std::nullopt;
    return ParamRow::of(BmsParameters::definition(index), m_editValues->at(index));
}

void ParameterEditorModel::readParams()
{
    m_state.reportUnawaited(m_state.parameterReader().read());
}

void ParameterEditorModel::toggleLock()
{
    // Locking keeps the buffer; unlocking goes through the password dialog.
    if (m_unlocked) {
        m_unlocked = false;
        emit lockChanged();
    }
}

bool ParameterEditorModel::unlock(const QString &password)
{
    if (password == adminPassword(m_store)) {
        m_unlocked = true;
        emit lockChanged();
        return true;
    }
    emit message(m_language.texts().wrongPassword);
    return false;
}

void ParameterEditorModel::editBufferChanged()
{
    m_categories.valuesChanged();
}

void ParameterEditorModel::flipSwitch(int index)
{
    if (!m_unlocked || !m_editValues || index < 0 || index >= m_editValues->size())
        return;
    std::uint16_t &value = (*m_editValues)[index];
    value = value == 0 ? 1 : 0;
    editBufferChanged();
}

QString ParameterEditorModel::editText(int index) const
{
    if (!m_editValues || index < 0 || index >= m_editValues->size())
        return {};
    return BmsParameters::definition(index).format(m_editValues->at(index));
}

ParameterEditorModel::EditResult ParameterEditorModel::commitEdit(int index, const QString &text)
{
    if (!m_editValues || index < 0 || index >= m_editValues->size())
        return EditResult::NotANumber;
    const std::optional<double> number = parseDisplayNumber(text);
    if (!number)
        return EditResult::NotANumber;
    const std::optional<std::uint16_t> raw = BmsParameters::definition(index).toRegister(*number);
    if (!raw)
        return EditResult::OutOfRange;
    (*m_editValues)[index] = *raw;
    editBufferChanged();
    return EditResult::Accepted;
}

void ParameterEditorModel::writeParams()
{
    if (!m_editValues)
        return;
    // Without a link the frame would vanish silently; say so instead of pretending it went out.
    if (!m_state.isConnectedProvider().value()) {
        emit message(m_language.texts().deviceNotConnected);
        return;
    }
    m_state.reportUnawaited(m_state.writeParameters(*m_editValues));
}
