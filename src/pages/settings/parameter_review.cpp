/*
 * Fills the review from the held and proposed blocks: change rows titled board value and new
 * value, an address warning when the MODBUS address differs, one warning per release conflict, and
 * the other-board text. changed() follows once every field is set.
 */
#include "parameter_review.h"

#include "core/l10n/strings.h"

void ParameterReview::open(const QList<std::uint16_t> &held, QList<std::uint16_t> proposed, const S &texts,
                           QString otherBoardWarning)
{
    m_changes.reset(parameterChanges(held, proposed), texts.reviewBoardValue, texts.reviewNewValue);
    // value() gives 0 for a list too short to have the address.
    const std::uint16_t address = proposed.value(kModbusAddressParameter);
    const std::uint16_t heldAddress = held.value(kModbusAddressParameter);
    m_addressWarning =
        address == heldAddress ? QString() : texts.addressChangeWarning.arg(heldAddress).arg(address);
    m_warnings.clear();
    if (!m_addressWarning.isEmpty())
        m_warnings << m_addressWarning;
    for (const ReleaseConflict &conflict : releaseConflicts(proposed))
        m_warnings << describeConflict(conflict, proposed, texts);
    m_otherBoardWarning = std::move(otherBoardWarning);
    m_proposed = std::move(proposed);
    emit changed();
}
