#pragma once

#include "checks_repository.h"
#include "gemi_records.h"
#include "google_places.h"
#include "insight_records.h"
#include "public_money_repository.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

/**
 * The company-data lookups of one business that the card's details tab reads, each bound by the
 * browse page to that business. An empty member is a box or control the tab does not offer.
 */
struct CompanyLookups
{
    std::function<QCoro::Task<GoogleLookup>()> googleDetails;
    std::function<QCoro::Task<std::optional<BusinessGemi>>()> gemiForBusiness;
    std::function<QCoro::Task<QList<GemiSuggestion>>()> gemiSuggestions;
    std::function<QCoro::Task<void>(qint64, bool)> gemiDecide;
    std::function<QCoro::Task<std::optional<PublicMoney>>()> publicMoney;
    std::function<QCoro::Task<SanctionsCheck>(QString)> sanctions;
    std::function<QCoro::Task<std::optional<DebtorCheck>>()> debtor;
    std::function<QCoro::Task<ViesCheck>()> vies;
    std::function<QCoro::Task<std::optional<BusinessFinancials>>()> financials;
    std::function<QCoro::Task<std::optional<IndustryStats>>(QString)> industry;
    std::function<QCoro::Task<QList<RelatedCompany>>()> sameAddress;
    std::function<QCoro::Task<QList<RelatedCompany>>()> similar;
    std::function<void(QString)> select;
};
