/*
 * Builds the main window's display strings from the product constants, the firm and data-file
 * names, the tester's name and the interface texts of the current language. Each function only
 * joins strings.
 */
#include "app/windows/main/main_window_texts.h"

#include <iterator>

#include "app/base/language/dictionary_entries.h"
#include "app/base/state/app_state.h"
#include "app/base/state/product_text.h"

namespace app {

std::string ApplicationTitleText() {
    return std::string(kProductText) + "  " + kProductVersion + kProductEdition + " ";
}

std::string MainWindowCaptionText(std::string_view firm_name, std::string_view data_file_text,
                                  std::string_view data_file) {
    // Drops the last four characters, so "C:\data\plant.zeb" becomes "C:\data\plant". A name of
    // four characters or fewer yields an empty stem.
    const std::string_view stem =
        data_file.size() > 4 ? data_file.substr(0, data_file.size() - 4) : std::string_view();
    std::string caption(firm_name);
    caption += " ";
    caption += kProductText;
    caption += " ";
    caption += kProductVersion;
    caption += kProductEdition;
    caption += " * ";
    caption += data_file_text;
    caption += ": ";
    caption += stem;
    return caption;
}

std::string OperatorCaptionText(std::string_view tester_name) {
    return std::string(tester_name) + "     ";
}

std::vector<std::string> NavigatorHintsText(const AppState& state, std::vector<std::string> hints) {
    const std::string texts[] = {
        UiText(state, text::kFirstRecord),  UiText(state, text::kPriorRecord),
        UiText(state, text::kNextRecord),   UiText(state, text::kLastRecord),
        UiText(state, text::kInsertRecord), UiText(state, text::kDeleteRecord),
        UiText(state, text::kEditRecord),   UiText(state, text::kSave),
        UiText(state, text::kCancel),       UiText(state, text::kRefresh)};
    // The ten texts go in front, so a navigator that had two hints ends with twelve, its own at
    // positions 10 and 11.
    hints.insert(hints.begin(), std::begin(texts), std::end(texts));
    return hints;
}

}  // namespace app
