/*
 * Binds a company box to its details object and starts the box's load, at most once, with the
 * actions and business details of that moment.
 */
#include "insight_section.h"

void InsightSection::setDetails(CompanyDetails *details)
{
    if (m_details == details)
        return;
    m_details = details;
    emit detailsChanged();
    if (details) {
        connect(this, &InsightSection::toast, details, &CompanyDetails::toast, Qt::UniqueConnection);
        start(details->actions(), details->businessId(), details->businessName());
    }
}

void InsightSection::start(const CompanyActions &actions, const QString &businessId, const QString &businessName)
{
    if (m_started)
        return;
    m_started = true;
    m_actions = actions;
    m_businessId = businessId;
    m_businessName = businessName;
    // Comes last, because begin() already reads the actions stored above.
    begin();
}
