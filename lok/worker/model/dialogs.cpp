/*
 * Ends each visible dialog among the engine's top windows and returns the titles of those it
 * ended, in window order; no dialog gives an empty list.
 */
#include <com/sun/star/awt/Toolkit.hpp>
#include <com/sun/star/awt/XDialog.hpp>
#include <com/sun/star/awt/XExtendedToolkit.hpp>
#include <com/sun/star/awt/XWindow2.hpp>

#include "lok/worker/model/model.h"
#include "lok/worker/model/uno.h"

namespace ulvo_lok::worker::model {

base::Result<std::vector<std::string>> cancel_open_dialogs(ffi::Office& office)
{
    auto context = TRY(component_context(office));
    std::vector<std::string> cancelled;
    try {
        uno::Reference<star::awt::XExtendedToolkit> windows(star::awt::Toolkit::create(context), uno::UNO_QUERY_THROW);
        for (sal_Int32 i = 0, count = windows->getTopWindowCount(); i < count; ++i) {
            auto top = windows->getTopWindow(i);
            // A plain query leaves the reference empty where the window is no dialog, so such a
            // window is skipped and does not throw.
            uno::Reference<star::awt::XDialog> dialog(top, uno::UNO_QUERY);
            uno::Reference<star::awt::XWindow2> window(top, uno::UNO_QUERY);
            // The document's own frame is a top window as well, and no dialog.
            if (!dialog.is() || !window.is() || !window->isVisible())
                continue;
            // The title is taken while the dialog still runs, before endExecute ends it.
            cancelled.push_back(utf8(dialog->getTitle()));
            dialog->endExecute();
        }
    } catch (uno::Exception const& failure) {
        return base::Error::other(fmt::format("the engine's windows are not read: {}", utf8(failure.Message)));
    }
    return cancelled;
}

}
