// Ids of the language texts of drive creation: the creation page, the wizard, the image
// commands of the drives menu with their progress, the speed test and the question for
// a CD.
#pragma once

namespace sablewarden::txt::create {

// the creation page
inline constexpr int DriveFrame = 425;
inline constexpr int PasswordFrame = 426;
inline constexpr int CreateCertificate = 433;
inline constexpr int PortableImageBox = 439;
inline constexpr int WithPassword = 440;
inline constexpr int WithKeyFile = 441;
inline constexpr int CreateIsoImage = 579;
inline constexpr int DriveLetterLabel = 459;
inline constexpr int FormatLabel = 460;
inline constexpr int SizeLabel = 461;
inline constexpr int VolumeLabelLabel = 462;
inline constexpr int EncryptionLabel = 466;
inline constexpr int StartProgramLabel = 472;
inline constexpr int FreeSpaceLabel = 480;
inline constexpr int SourceLabel = 580;
inline constexpr int TargetLabel = 581;
inline constexpr int EncryptionChoices = 481;  // one algorithm per line
inline constexpr int FormatChoices = 482;      // one file system per line
inline constexpr int SaveNewImageTitle = 136;
inline constexpr int FreeSpaceUnknown = 157;
inline constexpr int CdDriveEntry = 582;       // "%s": the drive letter
inline constexpr int KeyInsideImage = 180;     // the key field of a portable image
inline constexpr int KeyFileUse = 3420;        // how a key file opens its image

// the wizard
inline constexpr int Wizard = 589;             // its heading and the page's button to it
inline constexpr int WizardNext = 590;
inline constexpr int WizardFinish = 591;
inline constexpr int AlwaysUseWizard = 628;
inline constexpr int WizardQuestion = 619;
inline constexpr int ChoiceIsoImage = 620;
inline constexpr int ChoiceDiskImage = 621;
inline constexpr int ChoicePortableImage = 622;
inline constexpr int ChoiceLeave = 623;
inline constexpr int ChoiceIsoImageHint = 624;
inline constexpr int ChoiceDiskImageHint = 625;
inline constexpr int ChoicePortableImageHint = 626;
inline constexpr int ChoiceLeaveHint = 627;
inline constexpr int SourceHeading = 593;
inline constexpr int SourceDriveLabel = 592;
inline constexpr int TargetImageLabel = 594;
inline constexpr int ImageSizeHeading = 618;
inline constexpr int VolumeSizeLabel = 595;
inline constexpr int VolumeSizeUnitLabel = 617;
inline constexpr int DriveFormatHeading = 616;
inline constexpr int FileSystemLabel = 597;
inline constexpr int VolumeFormatLabel = 615;
inline constexpr int KindOfKeyHeading = 598;
inline constexpr int KindPassword = 599;
inline constexpr int KindKeyFile = 600;
inline constexpr int KindNone = 601;
inline constexpr int KindPasswordHint = 602;
inline constexpr int KindKeyFileHint = 603;
inline constexpr int KindNoneHint = 604;
inline constexpr int StrengthHeading = 606;
inline constexpr int StrengthBasic = 607;
inline constexpr int StrengthNormal = 608;
inline constexpr int StrengthHigh = 609;
inline constexpr int StrengthBasicHint = 610;
inline constexpr int StrengthNormalHint = 611;
inline constexpr int StrengthHighHint = 612;
inline constexpr int PasswordEntryHint = 614;
inline constexpr int WizardPasswordLabel = 605;
inline constexpr int WizardConfirmationLabel = 613;
inline constexpr int SaveKeyHeading = 637;
inline constexpr int KeyLocationLabel = 636;
inline constexpr int CreateCertificateHeading = 633;
inline constexpr int CertificateLabel = 632;
inline constexpr int CertificateNameLabel = 634;
inline constexpr int CopyLabel = 638;
inline constexpr int MainCertificateHeading = 639;
inline constexpr int MainCertificatePasswordLabel = 640;
inline constexpr int LinksHeading = 635;
inline constexpr int CondenseTop = 384;        // the summary page's heading
inline constexpr int CondenseBottom = 641;
inline constexpr int SummaryLabel = 666;
inline constexpr int CheckDetails = 667;
inline constexpr int SummaryFirst = 642;       // the summary's line texts, SummaryFirst + line
inline constexpr int ImageDestination = 596;
inline constexpr int PortableSuffix = 631;

// the image commands and the progress of the disk library's long runs
inline constexpr int Encrypting = 250;
inline constexpr int Decrypting = 251;
inline constexpr int ChangingPassword = 276;
inline constexpr int ReadingCd = 583;
inline constexpr int EncryptOrDecryptImage = 533;  // caption of the image dialog
inline constexpr int EncryptImageHeader = 264;      // heading of the image dialog, encrypting
inline constexpr int DecryptImageHeader = 265;      // and decrypting
inline constexpr int EncryptButton = 263;           // also the heading of its result
inline constexpr int DecryptButton = 260;           // also the heading of its result
inline constexpr int ChangePasswordHeader = 275;
inline constexpr int SaveEncryptedImageTitle = 266;
inline constexpr int SaveDecryptedImageTitle = 267;
inline constexpr int ImageEncrypted = 261;        // "%s": the image
inline constexpr int ImageNotEncrypted = 262;
inline constexpr int ImageDecrypted = 257;
inline constexpr int ImageNotDecrypted = 258;
inline constexpr int PasswordChanged = 274;
inline constexpr int PasswordNotChanged = 273;
inline constexpr int NotEncryptedOrWrongPassword = 259;
inline constexpr int UnmountBeforeEncrypting = 280;  // "%s": the image
inline constexpr int UnmountBeforeDecrypting = 281;
inline constexpr int UnmountBeforeChanging = 282;

// the speed test
inline constexpr int SpeedTestResults = 502;     // the group's caption
inline constexpr int SpeedTestAlgorithm = 503;   // the column titles
inline constexpr int SpeedTestThroughput = 504;
inline constexpr int SpeedTestRowFirst = 505;  // rows none, Twofish, AES-128, AES-192, AES-256
inline constexpr int Testing = 510;
inline constexpr int TestButton = 511;
inline constexpr int CloseButton = 512;

// the question for a CD
inline constexpr int InsertCdCaption = 584;
inline constexpr int InsertCdMessage = 585;  // "%s": the drive letter

// the creation road's results and refusals
inline constexpr int CreatedHeader = 151;
inline constexpr int ImageCreated = 164;
inline constexpr int SizeRefused = 181;
inline constexpr int Formatting = 197;
inline constexpr int NotFormatted = 198;
inline constexpr int Unmounting = 199;
inline constexpr int ImageNotCreated = 200;
inline constexpr int CreateFailedHeader = 201;
inline constexpr int InvalidSizeHeader = 241;
inline constexpr int ConfirmFormat = 300;
inline constexpr int LabelRefused = 3400;      // "%s": the label, "%s": the file system
inline constexpr int FolderMissing = 3401;
inline constexpr int PasswordTooLong = 3402;
inline constexpr int PasswordZero = 3403;
inline constexpr int FormatterSaid = 3404;
inline constexpr int DriveBusy = 3405;
inline constexpr int DriveStaysMounted = 3406;
inline constexpr int CertificateLeft = 3407;
inline constexpr int InPlace = 3408;
inline constexpr int TrailerLost = 3409;
inline constexpr int KeyFailed = 3410;
inline constexpr int KeyFileLeft = 3411;
inline constexpr int ShortcutFailed = 3412;
inline constexpr int NoSize = 3414;
inline constexpr int NoCdDrive = 3415;
inline constexpr int NameTooLong = 3416;  // "%s": the image
// kept marked copies of an interrupted conversion: "%s" the image, "%s" the copies
inline constexpr int CopyOfAnotherFile = 3413;

}  // namespace sablewarden::txt::create
