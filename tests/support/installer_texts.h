// The installer's fixed texts, as the tests expect to see them on the screen
// and in the transcript. Written here once for every test program.
#pragma once
#include <string_view>

namespace installer_text {

// The text stops after the blank behind Installation, so it is no more than part of a line and
// whatever follows it is left open.
inline constexpr std::string_view kBannerStart = "Varnicle 1.1 Installation ";
inline constexpr std::string_view kNotice =
    "This program installs Varnicle onto your hard disk.  Running Varnicle on";
// Takes up the sentence where kNotice breaks off. The closing blank belongs to the prompt, as in
// the other Y/n questions, while the prompts ending in -> have none.
inline constexpr std::string_view kProceed =
    "diskettes is not recommended.  Do you want to proceed (Y/n)? ";
inline constexpr std::string_view kFirstTime =
    "Is this a first time installation of Varnicle (Y/n)? ";
inline constexpr std::string_view kSatisfied = "Satisfied with answers (Y/n)? ";
inline constexpr std::string_view kSourcePrompt = "Enter source diskette location (A/B)->";
inline constexpr std::string_view kTargetPrompt = "Enter target hard disk drive letter (C-Z)->";
// Asked on the first-time path. An empty answer, a bare CR, takes VN, which then stands in the
// batch line as in "install A: C: VN Y". kUpdatedPrompt differs in the one word "updated".
inline constexpr std::string_view kCreatedPrompt =
    "Enter target subdirectory name to be created (VN is default)->";
inline constexpr std::string_view kUpdatedPrompt =
    "Enter target subdirectory name to be updated (VN is default)->";
inline constexpr std::string_view kSourceError = "Please enter a diskette drive letter!";
inline constexpr std::string_view kTargetError = "Please enter a hard disk drive letter!";
inline constexpr std::string_view kDirError = "Please enter a subdirectory name!";
inline constexpr std::string_view kFirstTimeSummary = "First time installation.";
inline constexpr std::string_view kUpdateSummary = "Updating Previous installation.";
inline constexpr std::string_view kThankYou = "Thank you...";
inline constexpr std::string_view kCreating = "Creating VNINSTAL.BAT file...";
inline constexpr std::string_view kClosing = "Type VNINSTAL to continue Varnicle installation.";
inline constexpr std::string_view kCancelled = "Installation cancelled.";
// A char array and not a view, so it is zero-terminated and also serves where a C string is
// wanted. kCreating spells the same name out, so the two must change together.
inline constexpr char kBatchName[] = "VNINSTAL.BAT";

}  // namespace installer_text
