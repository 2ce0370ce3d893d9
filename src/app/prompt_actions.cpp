// Placeholder until the prompt actions land.
#include "app/detail/actions.h"

namespace tavrel::app::detail {

Result<void> accept_prompt(App&, PromptKind, std::string) { return Error("not built yet"); }

}  // namespace tavrel::app::detail
