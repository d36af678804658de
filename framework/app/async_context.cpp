/*
 * Turns a task's weak App reference into a strong one, or stops the program.
 */
#include "framework/app/async_context.h"

namespace ivra {

std::shared_ptr<AppCell> AsyncContext::upgrade_app() const
{
    auto cell = m_app.lock();
    if (!cell)
        base::fatal("app was released before async operation completed");
    return cell;
}

}
