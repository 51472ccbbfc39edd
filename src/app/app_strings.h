/*
 * The user-visible texts of the main window, its pages, menus, option and installation dialogs and
 * messages, each declared once through VELMORA_RESOURCE_STRING under the name the code uses to
 * fetch it. An "&" in a caption marks the letter of its keyboard accelerator, and leading or
 * trailing spaces belong to the text. Longer messages are split into numbered parts (rsMemoryHint1
 * to 5, rsLanguageRestart1 to 3), so each part stays a separate text.
 */
#pragma once
// The texts of the main window, its menus and its messages.
#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsAppTitle, "Velmora");
// The leading space is part of the text, as in several captions and titles below.
VELMORA_RESOURCE_STRING(rsStatusInitial, " Status");
VELMORA_RESOURCE_STRING(rsImgInfoInitial, " - RGB:");
VELMORA_RESOURCE_STRING(rsViewHint, "right click for the context menu");
// "&s" makes S the accelerator of the start button, the Alt+S that rsStartBatch's comment relies
// on.
VELMORA_RESOURCE_STRING(rsStartButton, "&start");
VELMORA_RESOURCE_STRING(rsApplyMaskButton, "apply &mask");
VELMORA_RESOURCE_STRING(rsTestButton, "test");
VELMORA_RESOURCE_STRING(rsPageMethod1, "method 1");
VELMORA_RESOURCE_STRING(rsPageMethod2, "method 2");
VELMORA_RESOURCE_STRING(rsPageBatch, "batch");
VELMORA_RESOURCE_STRING(rsPageMask, "mask");
VELMORA_RESOURCE_STRING(rsPageRegions, "regions");
VELMORA_RESOURCE_STRING(rsDefaultsButton, "&defaults");
VELMORA_RESOURCE_STRING(rsOkButton, "&ok");
VELMORA_RESOURCE_STRING(rsReturnButton, "&return");

// Slider titles (the language module translates them).
VELMORA_RESOURCE_STRING(rsTitleContrastLimit, "contrast limit");
// Units are written into the slider titles in square brackets: "[px]" here, "[%]" for the merge
// title.
VELMORA_RESOURCE_STRING(rsTitleCellWidth, "cell width [px]");
VELMORA_RESOURCE_STRING(rsTitleHighShift, "high shift:");
VELMORA_RESOURCE_STRING(rsTitleLowShift, "low shift:");
VELMORA_RESOURCE_STRING(rsTitleDistance, "distance:");
VELMORA_RESOURCE_STRING(rsTitleRegions, "regions:");
// The title names the 48-bit mode and its 16 bits per channel in words.
VELMORA_RESOURCE_STRING(rsTitle48Bit, "process images as 48bit RGB (16bit/channel)");

// Menus.
VELMORA_RESOURCE_STRING(rsMenuImage, "&image");
VELMORA_RESOURCE_STRING(rsMenuEdit, "&edit");
VELMORA_RESOURCE_STRING(rsMenuInfo, "i&nfo");
// The key hint "[o]" is literal text inside the menu item; the spaces before it are part of the
// caption.
VELMORA_RESOURCE_STRING(rsItemOpen, "&open ...     [o]");
VELMORA_RESOURCE_STRING(rsItemSaveResult, "save &result...");
VELMORA_RESOURCE_STRING(rsItemSaveMask, "save &mask...");
VELMORA_RESOURCE_STRING(rsItemOpenMask, "o&pen mask...");
VELMORA_RESOURCE_STRING(rsItemShowMask, "&show mask");
VELMORA_RESOURCE_STRING(rsItemShowResult, "&show result");
VELMORA_RESOURCE_STRING(rsItemClearMask, "&clear mask");
VELMORA_RESOURCE_STRING(rsItemRecent, "r&ecent");
VELMORA_RESOURCE_STRING(rsItemExit, "e&xit");
VELMORA_RESOURCE_STRING(rsItemUndo, "&undo");
VELMORA_RESOURCE_STRING(rsItemCopy, "&copy");
VELMORA_RESOURCE_STRING(rsItemPaste, "&paste");
VELMORA_RESOURCE_STRING(rsItemPasteAsMask, "&paste as mask");
VELMORA_RESOURCE_STRING(rsItemOptions, "&options...");
VELMORA_RESOURCE_STRING(rsItemLanguages, "&languages");
VELMORA_RESOURCE_STRING(rsItemEnglish, "english");
VELMORA_RESOURCE_STRING(rsItemGerman, "german");
VELMORA_RESOURCE_STRING(rsItemAbout, "&about");
// "[F1]" is likewise literal text shown beside the item.
VELMORA_RESOURCE_STRING(rsItemHelp, "&help     [F1]");
// A second undo text with the accelerator on "d" rather than "u", so it can have its own key where
// both appear.
VELMORA_RESOURCE_STRING(rsItemUndo2, "un&do");
VELMORA_RESOURCE_STRING(rsItemCenter, "c&enter");
VELMORA_RESOURCE_STRING(rsItemAutozoom, "&autozoom");
VELMORA_RESOURCE_STRING(rsItemZoom1, "zoom 1.0");
VELMORA_RESOURCE_STRING(rsItemZoomIn, "zoom &in");
VELMORA_RESOURCE_STRING(rsItemZoomOut, "zoom &out");
VELMORA_RESOURCE_STRING(rsItemFixedZooms, "&fixed zooms");
VELMORA_RESOURCE_STRING(rsItemPages, "pa&ges");
VELMORA_RESOURCE_STRING(rsItemImages, "images");
VELMORA_RESOURCE_STRING(rsItemLinkViews, "&link views");

// Messages.
VELMORA_RESOURCE_STRING(rsUnableToOverwrite, "878 unable to overwrite this file: ");
// The first half ends in a comma and a space and the second completes the sentence.
VELMORA_RESOURCE_STRING(rsMaskChanged1, "mask changed, ");
VELMORA_RESOURCE_STRING(rsMaskChanged2, "do you want to save it?");
VELMORA_RESOURCE_STRING(rsSaveResultTitle, " save result as");
VELMORA_RESOURCE_STRING(rsSaveMaskTitle, " save mask as");
VELMORA_RESOURCE_STRING(rsStartHint, "click the start button to see what Velmora does with your photograph.");
VELMORA_RESOURCE_STRING(rsMemoryHint1, "depending on the size of your images, Velmora");
VELMORA_RESOURCE_STRING(rsMemoryHint2, "might become very memory intensive.");
// The leading and trailing spaces of parts 3 and 4 frame the amount of free memory placed between
// them.
VELMORA_RESOURCE_STRING(rsMemoryHint3, "Your system shows only ");
VELMORA_RESOURCE_STRING(rsMemoryHint4, " free memory.");
// The recommended amount is fixed in the text, not computed.
VELMORA_RESOURCE_STRING(rsMemoryHint5, "Recommended free memory: at least 300 MB");
VELMORA_RESOURCE_STRING(rsLanguageRestart1, "to apply language changes,");
VELMORA_RESOURCE_STRING(rsLanguageRestart2, "Velmora needs to restart.");
VELMORA_RESOURCE_STRING(rsLanguageRestart3, "the program will terminate now.");
VELMORA_RESOURCE_STRING(rsTestError, " test");
VELMORA_RESOURCE_STRING(rsSaveFailedKept, "The result is still open: save it elsewhere.");
VELMORA_RESOURCE_STRING(rsAboutVersion, "Version: ");
// It opens a parenthesis that this text does not close.
VELMORA_RESOURCE_STRING(rsAboutDatecode, " (datecode: ");
VELMORA_RESOURCE_STRING(rsAllImages, "all images");
VELMORA_RESOURCE_STRING(rsAllFiles, "all files");
// File dialog filter names, one per readable family, beside rsAllImages and rsAllFiles.
VELMORA_RESOURCE_STRING(rsFilterJpeg, "JPEG Bitmap (JPG)");
VELMORA_RESOURCE_STRING(rsFilterTiff, "TIFF Bitmap (TIF)");
VELMORA_RESOURCE_STRING(rsFilterPng, "Portable Network Graphics (PNG)");
VELMORA_RESOURCE_STRING(rsFilterBmp, "Windows Bitmap (BMP)");
VELMORA_RESOURCE_STRING(rsFilterCameraRaw, "camera RAW");
// The mask filter is the bare lower-case extension, unlike the longer names of the other filters.
VELMORA_RESOURCE_STRING(rsFilterMask, "bmp");
VELMORA_RESOURCE_STRING(rsHelpNotShown1, "No program to show the help page was found.");
VELMORA_RESOURCE_STRING(rsHelpNotShown2, "Open it in a web browser: ");
VELMORA_RESOURCE_STRING(rsNoDesktopFolder1,
                        "No desktop folder was found: no shortcut was created on the desktop.");
VELMORA_RESOURCE_STRING(rsNoDesktopFolder2, "Velmora is in the applications menu.");
// The credit line for the sample photograph, licence included.
VELMORA_RESOURCE_STRING(rsSampleCredit, "sample photograph: \"aitzgorri\" by Aitzol Berasategi, CC BY 4.0");
VELMORA_RESOURCE_STRING(rsSavingCaption, "save result ");
VELMORA_RESOURCE_STRING(rsTitleSourcePath, "source path:");
VELMORA_RESOURCE_STRING(rsTitleTargetPath, "target path:");
// No key of its own: Alt+S is "start", which runs the batch on this page; two
// buttons with one key would only take turns at the focus.
VELMORA_RESOURCE_STRING(rsStartBatch, "start batch processing ");
// "e&rrors" takes R, a letter no other button on the batch page uses.
VELMORA_RESOURCE_STRING(rsErrorsButton, "e&rrors");
VELMORA_RESOURCE_STRING(rsSelectSourcePath, "select source path:");
VELMORA_RESOURCE_STRING(rsSelectPath, "select path");
VELMORA_RESOURCE_STRING(rsOptionsTitle, " options");
VELMORA_RESOURCE_STRING(rsOptQuality, "compression quality (writing jpg files):");
VELMORA_RESOURCE_STRING(rsOptBatchSection, "  batch processing:  ");
// Two texts for the characters appended to each output file name, one per method, so both results
// can sit in one folder.
VELMORA_RESOURCE_STRING(rsOptMethod1Suffix, "method 1 filename append character(s):");
VELMORA_RESOURCE_STRING(rsOptMethod2Suffix, "method 2 filename append character(s):");
VELMORA_RESOURCE_STRING(rsOptSubFolder,
                        "selecting a new source path, create a subfolder for the target files");
VELMORA_RESOURCE_STRING(rsOptSubFolderName, "name of this subfolder:");
VELMORA_RESOURCE_STRING(rsOptTargetFormat, "target image format :");
// Options dialog buttons, capitalised unlike the rest of the texts.
VELMORA_RESOURCE_STRING(rsOptOk, "&Ok");
VELMORA_RESOURCE_STRING(rsOptCancel, "&Cancel");
VELMORA_RESOURCE_STRING(rsTitleMerge, "merge original/mask [%] :");
VELMORA_RESOURCE_STRING(rsTitleBrushWidth, "brush width [px] :");
VELMORA_RESOURCE_STRING(rsTitleFillRange, "fill range :");
VELMORA_RESOURCE_STRING(rsMaskBrushLabel, "brush:");
VELMORA_RESOURCE_STRING(rsMaskFillLabel, "fill:");
VELMORA_RESOURCE_STRING(rsMaskBrushHint, "brush tool  ");
VELMORA_RESOURCE_STRING(rsMaskFillHint, "fill tool  ");
VELMORA_RESOURCE_STRING(rsMaskNewColour, "new color");
VELMORA_RESOURCE_STRING(rsMaskNewColourHint, "select another regioncolor");
VELMORA_RESOURCE_STRING(rsMaskStatusTitle, " hints for the mask editor");
VELMORA_RESOURCE_STRING(rsMaskDrawColour, "draw color");
VELMORA_RESOURCE_STRING(rsMaskEditCaption, "edit mask");
VELMORA_RESOURCE_STRING(rsResultCaption, "result");

// Texts of the installation question: title, prompt, the two choices and the three answer buttons.
VELMORA_RESOURCE_STRING(rsInstallTitle, "Installation of Velmora");
VELMORA_RESOURCE_STRING(rsInstallDoYouWant, "do you want to:");
VELMORA_RESOURCE_STRING(rsInstallShortcut, "create a shortcut on the desktop");
VELMORA_RESOURCE_STRING(rsInstallMenu, "create a 'Velmora' program folder");
VELMORA_RESOURCE_STRING(rsInstallYes, "&yes");
VELMORA_RESOURCE_STRING(rsInstallNextTime, "&next time");
// The third answer, for not being asked again.
VELMORA_RESOURCE_STRING(rsInstallNotAgain, "&don't ask again");

}  // namespace velmora
