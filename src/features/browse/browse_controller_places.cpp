// The browse controller's place details: a booked lookup of the business at the place service, its
// place id stored once found.
#include "browse_controller.h"
#include "browse_controller_support.h"

#include "connection.h"
#include "i18n.h"

using namespace BrowseControllerSupport;

QCoro::Task<GoogleLookup> BrowseController::googleDetails(GooglePlaces &client, QString businessId)
{
    QPointer<BrowseController> self(this);
    QPointer<GooglePlaces> places(&client);
    const std::optional<Business> business = byId(businessId);
    if (!business)
        throw BrowseStateError(I18n::tr(QStringLiteral("Η επιχείρηση δεν είναι φορτωμένη")).toStdString());
    const std::shared_ptr<const LeadRepository> repository = m_repository;
    const auto clientGone = [] {
        return GooglePlacesException(I18n::tr(connectionFailureText(ConnectionFailure::unknown)));
    };

    // Booked first: a refused booking (no lookups left) sends nothing to the place service.
    QCoro::Task<int> booking = holding(repository, &LeadRepository::registerGoogleLookup, businessId);
    GoogleLookup result;
    result.remaining = co_await std::move(booking);

    std::optional<QString> placeId = business->googlePlaceId;
    if (!placeId || placeId->isEmpty()) {
        if (!places)
            throw clientGone();
        QCoro::Task<std::optional<QString>> search =
            places->findPlaceId(business->address, business->name, business->lat, business->lng);
        placeId = co_await std::move(search);
        if (!placeId)
            co_return result;
        // The id comes from outside: only one of the service's own form is stored and asked for.
        if (!GooglePlaces::isValidPlaceId(*placeId))
            throw GooglePlacesException(QStringLiteral("Text Search: the place id is not valid."));
        QCoro::Task<void> saving = holding(repository, &LeadRepository::saveGooglePlaceId, businessId, *placeId);
        co_await std::move(saving);
        if (self) {
            const QString found = *placeId;
            self->replace(businessId, [found](const Business &b) {
                Business placed = b;
                placed.googlePlaceId = found;
                return placed;
            });
        }
    }
    if (!places)
        throw clientGone();
    QCoro::Task<GoogleDetails> reading = places->details(*placeId);
    result.details = co_await std::move(reading);
    co_return result;
}

void BrowseController::requestGoogleDetails(QObject *placesObject, const QString &businessId)
{
    auto *places = qobject_cast<GooglePlaces *>(placesObject);
    if (!places) {
        emit actionFailed(key("googleDetails"), I18n::tr(connectionFailureText(ConnectionFailure::unknown)));
        return;
    }
    const auto asking = [](QPointer<BrowseController> self, QPointer<GooglePlaces> client, QString id) -> QCoro::Task<void> {
        try {
            QCoro::Task<GoogleLookup> lookup = self->googleDetails(*client, id);
            const GoogleLookup answer = co_await std::move(lookup);
            if (!self || self->m_disposed)
                co_return;
            QVariantMap details;
            if (const auto &d = answer.details) {
                details = {{key("displayName"), optionalText(d->displayName)},
                           {key("phone"), optionalText(d->phone)},
                           {key("websiteUri"), optionalText(d->websiteUri)},
                           {key("googleMapsUri"), optionalText(d->googleMapsUri)},
                           {key("rating"), d->rating ? QVariant(*d->rating) : QVariant()},
                           {key("userRatingCount"), d->userRatingCount ? QVariant(*d->userRatingCount) : QVariant()},
                           {key("businessStatus"), optionalText(d->businessStatus)},
                           {key("weekdayDescriptions"), d->weekdayDescriptions}};
            }
            emit self->googleDetailsReady(id, details, answer.remaining);
        } catch (const BrowseStateError &e) {
            if (self && !self->m_disposed)
                emit self->actionFailed(key("googleDetails"), QString::fromUtf8(e.what()));
        } catch (...) {
            const QString message = connectionMessage(std::current_exception());
            if (self && !self->m_disposed)
                emit self->actionFailed(key("googleDetails"), message);
        }
    };
    asking(QPointer<BrowseController>(this), QPointer<GooglePlaces>(places), businessId);
}
