// Ids of the language texts of the key tab (certificates and key files) and its two
// dialogs, the certificate dialog and the confirmation of a key task.
#pragma once

namespace sablewarden::txt::keys {

// the key tab
inline constexpr int TaskDuplicateKeyFile = 202;
inline constexpr int TaskRestoreKeyFile = 203;
inline constexpr int TaskRestoreCertificate = 204;
inline constexpr int TaskDeleteCertificate = 205;
inline constexpr int DeleteWarning = 206;      // "%s": the word to type
inline constexpr int DeleteConfirmWord = 207;
inline constexpr int CertificateAgainHint = 208;
inline constexpr int KeyFileAgainHint = 209;
inline constexpr int SecondKeyFileHint = 210;
inline constexpr int CertificateAgainHeadline = 215;
inline constexpr int KeyFileAgainHeadline = 216;
inline constexpr int SecondKeyFileHeadline = 217;
inline constexpr int CreateButton = 219;
inline constexpr int RestoreButton = 220;
inline constexpr int DeleteButton = 438;
inline constexpr int CertificateLabel = 477;
inline constexpr int PasswordsKeysTabs = 493;  // the two tabs, one per line
inline constexpr int PasswordsTab = 252;
inline constexpr int KeysTab = 253;
inline constexpr int KindPortable = 254;
inline constexpr int KindPasswordPrefix = 255;
inline constexpr int KindNormal = 673;
inline constexpr int SelectCertificateTitle = 133;
inline constexpr int CertificateFilter = 148;

// the certificate dialog
inline constexpr int CertificateDlgCaption = 513;
inline constexpr int CertificateDlgHeader = 514;
inline constexpr int CertificateFrame = 515;
inline constexpr int KeyPasswordFrame = 516;
inline constexpr int LocationLabel = 517;

// the confirmation of a key task
inline constexpr int CreateDlgCaption = 522;
inline constexpr int CreateWhat = 211;         // "%s": one of the three below
inline constexpr int WhatCertificate = 212;
inline constexpr int WhatKeyFile = 213;
inline constexpr int WhatSecondKeyFile = 214;
inline constexpr int IdLabel = 524;
inline constexpr int ImageLabel = 526;
inline constexpr int ChangeKeyButton = 527;
inline constexpr int SaveKeyFileTitle = 137;
inline constexpr int KeyFileFilter = 145;

// the certificates, their index and the key files
inline constexpr int CertificateFileExists = 167;
inline constexpr int CertificateUnreadable = 172;
inline constexpr int IndexFull = 173;
inline constexpr int CannotWriteCertificate = 174;
inline constexpr int CannotWriteCopy = 175;
inline constexpr int CannotWriteKey = 176;
inline constexpr int NoValidKey = 179;
inline constexpr int PortableNotPossible = 218;
inline constexpr int CopyPasswordPrompt = 221;
inline constexpr int IndexSetAside = 3300;     // "%s": the name the damaged index is kept under
inline constexpr int OwnFile = 3301;           // "%s": a file of the suite gets no key
inline constexpr int AppendToFile = 3302;      // "%s": confirm adding the key to a non-empty file
inline constexpr int IndexNotSaved = 3303;     // the index could not be saved
inline constexpr int KeyDuplicated = 3304;     // "%s": the new key file, "%s": its certificate copy
inline constexpr int KeyFileNotWritten = 3305;  // "%s": the key file, "%s": the system's reason
inline constexpr int CopyNotCreated = 3306;     // "%s": the certificate copy, "%s": the system's reason

}  // namespace sablewarden::txt::keys
