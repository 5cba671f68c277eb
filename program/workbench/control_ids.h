// Numbers of the main dialog (template 102), its timer and menu item.
#pragma once

constexpr int kMainDialogTemplate = 102;
constexpr int kAboutDialogTemplate = 100;
constexpr int kHelpDialogTemplate = 130;
constexpr int kSupportDialogTemplate = 141;
constexpr int kAppIcon = 128;
constexpr int kAboutMenuString = 101;  // "&About Quillmere..."
constexpr int kAboutSysCommand = 16;

constexpr int kSourceFileEdit = 1001;
constexpr int kSourceDirEdit = 1002;
constexpr int kTargetDirEdit = 1003;
constexpr int kBrowseSourceFileButton = 1004;
constexpr int kBrowseSourceDirButton = 1006;
constexpr int kBrowseTargetDirButton = 1007;
constexpr int kSaveListButton = 1008;
constexpr int kConvertFileButton = 1009;
constexpr int kHelpButton = 1010;
constexpr int kConvertDirButton = 1012;
constexpr int kSupportButton = 1013;
constexpr int kDocCheck = 1015;
constexpr int kDocxCheck = 1016;
constexpr int kHtmCheck = 1017;
constexpr int kHtmlCheck = 1018;
constexpr int kPdfCheck = 1019;
constexpr int kRtfCheck = 1020;
constexpr int kProgressBar = 1021;
constexpr int kPptxCheck = 1022;
constexpr int kOdtCheck = 1023;
constexpr int kResultsList = 1027;
constexpr int kSubDirCheck = 1029;
constexpr int kUtf8Check = 1030;
constexpr int kStatusText = 1032;
// The further document types' boxes, a second row under the first.
constexpr int kXlsCheck = 1040;
constexpr int kXlsxCheck = 1041;
constexpr int kOdsCheck = 1042;
constexpr int kPptCheck = 1043;
constexpr int kOdpCheck = 1044;
constexpr int kEpubCheck = 1045;
constexpr int kEmlCheck = 1046;
constexpr int kMsgCheck = 1047;
constexpr int kOpenTargetButton = 1050;
// What a job writes: one of three boxes, ticked alone.
constexpr int kPlainTextCheck = 1051;
constexpr int kMarkdownCheck = 1052;
constexpr int kJsonCheck = 1053;

constexpr int kProgressTimer = 1234;
// The list and progress follow the job at most this often, so the window stays responsive.
constexpr int kProgressTimerPeriodMs = 50;
