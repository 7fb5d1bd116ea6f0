// Text ids of the key tab and the certificate dialogs (UI strings and captions).
#pragma once

namespace sablewarden::ui::certui {

// UI strings
inline constexpr int SelectCertificateTitle = 133;
// Each constant is an int text id passed to the text service; a value shared by two constants
// would show the same text in two places.
inline constexpr int SelectImageTitle = 134;
inline constexpr int SaveKeyFileTitle = 137;
inline constexpr int ImageFilter = 144;
inline constexpr int KeyFileFilter = 145;
inline constexpr int CertificateFilter = 148;
inline constexpr int FileExistsHeader = 152;
inline constexpr int FileExists = 165;
inline constexpr int FileNotFound = 168;
inline constexpr int Today = 182;
inline constexpr int DeleteConfirmWord = 207;
// The hint, "what" and headline ids come in threes, one for each of the three key tasks of the
// create dialog.
inline constexpr int CertificateAgainHint = 208;
inline constexpr int KeyFileAgainHint = 209;
inline constexpr int SecondKeyFileHint = 210;
inline constexpr int CreateWhat = 211;  // "%s": one of the three below
inline constexpr int WhatCertificate = 212;
inline constexpr int WhatKeyFile = 213;
inline constexpr int WhatSecondKeyFile = 214;
inline constexpr int CertificateAgainHeadline = 215;
inline constexpr int KeyFileAgainHeadline = 216;
inline constexpr int SecondKeyFileHeadline = 217;
inline constexpr int CreateButton = 219;
inline constexpr int RestoreButton = 220;
// These two texts describe a certificate's kind; the third kind text, KindNormal, is listed among
// the named texts below.
inline constexpr int KindPortable = 254;
inline constexpr int KindPasswordPrefix = 255;
// named texts
inline constexpr int KindNormal = 673;

// captions
inline constexpr int SelectButton = 432;
// These caption ids label the dialogs' frames, fields and buttons, apart from the UI strings
// above.
inline constexpr int ExtraPasswordBox = 442;
inline constexpr int PasswordField = 463;
inline constexpr int ConfirmationField = 464;
inline constexpr int KeyFileField = 465;
inline constexpr int OkButton = 500;
inline constexpr int CancelButton = 501;
inline constexpr int CertificateDlgCaption = 513;
inline constexpr int CertificateDlgHeader = 514;
inline constexpr int CertificateFrame = 515;
inline constexpr int KeyPasswordFrame = 516;
inline constexpr int KeyPasswordHint = 517;
inline constexpr int CreateDlgCaption = 522;
inline constexpr int NameField = 523;
inline constexpr int IdField = 524;
inline constexpr int TypeField = 525;
inline constexpr int ImageField = 526;
inline constexpr int ChangeKeyButton = 527;

}  // namespace sablewarden::ui::certui
