#include "ai_errors.h"

#include "backend_errors.h"
#include "connection.h"

QString aiFailureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AiException &failure) {
        return failure.message();
    } catch (const BackendError &) {
        // Network and time-out failures carry technical English text; the user gets the sentence.
        return connectionMessage(error);
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return connectionMessage(error);
    }
}
