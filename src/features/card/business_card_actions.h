#pragma once

#include "company_lookups.h"
#include "lead_workflow.h"
#include "models.h"
#include "status_edit.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

/**
 * Everything the business card does to shared data or to the selection, each member bound by the
 * browse page to one business (the company lookups of the details tab among them). An empty member is an action the card does not offer: it hides or
 * disables the control. Asynchronous members fail with the failure of what they call, except
 * setStatus and toggleTag, which never fail towards the card.
 */
struct BusinessCardActions : CompanyLookups
{
    std::function<QCoro::Task<void>()> manage;
    std::function<QCoro::Task<void>(LeadStatus)> setStatus;
    /**
     * Completes without sending when there is no team or the business is no longer held; fails
     * with the conflict (StatusConflict::of) when a teammate saved a field of the edit meanwhile.
     */
    std::function<QCoro::Task<void>(StatusEdit)> updateStatus;
    /** The call-log id; none without a team. */
    std::function<QCoro::Task<std::optional<QString>>()> logCall;
    std::function<QCoro::Task<void>(QString, CallOutcome, std::optional<QString>)> setCallOutcome;
    std::function<QCoro::Task<QList<HistoryEntry>>()> history;
    std::function<QCoro::Task<void>(QString)> toggleTag;
    std::function<QCoro::Task<void>(QString, QString)> createTag;
    std::function<QCoro::Task<void>(ReportKind, std::optional<QString>)> report;
    std::function<QCoro::Task<void>(std::optional<QString>)> doNotCall;
    std::function<QCoro::Task<void>(std::optional<QString>)> erase;
    std::function<void()> next;
    std::function<void()> stop;
    std::function<void()> close;
};

/** What the card shows besides its actions, taken from the browse controller when the page builds it. */
struct BusinessCardInputs
{
    std::optional<QString> draftScope;
    std::optional<QString> myName;
    bool isFavorite = false;
    std::function<void()> onToggleFavorite;
    Business business;
    std::optional<QString> categoryLabel;
    std::optional<QString> areaName;
    std::optional<QString> lastCallerName;
    std::optional<QString> script;
    QList<TeamTag> teamTags;
    std::optional<QString> sessionLabel;
    std::optional<double> sessionProgress;
    /** The category's glyph in the icon font. */
    QString categoryIcon;
};
