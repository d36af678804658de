# Read by ctest after each folder's tests are discovered (see `ulvo_folder_tests`). ctest starts
# the tests of equal cost in the order they were defined, and a COST given keeps it from taking the
# costs it measured in an earlier run, so on a clean clone a long test defined late starts late
# and ends the run on its own. Each figure is the seconds the test took in CI's sanitizer run,
# rounded; a name no folder defines changes nothing. Tests under 10 s keep their label's cost, which
# is 10 for the engine, X server and compositor tests.
set(ulvo_test_costs
    SharedAnswers.GiveEveryBoxAsAnswersWorkedOutApart 71
    StrictDecoders.AgreeWithTheReferenceDecoderOnItsWholeCorpus 70
    AtomicSave.AKillAtAnyMomentLeavesTheOldOrTheNewContent 60
    KeptLayout.GivesEveryBoxAsLayoutFromScratchFrameAfterFrame 58
    DetectMacros.StaysInsideEveryTruncationOfEachFixture 46
    KeptLayout.ASubtreeLaidOutOnItsOwnIsPlacedAgainByItsParent 43
    SvgRendering.DrawsEverySymbolicAdwaitaIconAsRsvgConvertDoes 38
    DocumentWindow.RefusesWhatItCannotOpenWithTheReasonAndLeavesNothingBehind 28
    Recovery.AKilledRunsEditComesBackAtTheNextStartAndAFullRecoveryFolderLosesNothing 27
    HostileFilesOnWorker.ALoadsMemoryFollowsTheSizeOfItsFile 27
    ImportDialogX11.KeysPickTheSeparatorAndTheEncodingAndAFileOpenedMeanwhileComesNext 25
    Recovery.AutosaveWaitsOutTenSecondsOfTypingAndLeavesAFileRewrittenMeanwhile 23
    DocumentWindow.EndedBySignalsLeavesNoWorkerNoLockFileAndNoFolder 22
    DocumentWindow.TheGridsContextMenusAndTheMenuBarsMenusRunTheirEntriesByPointerAndKeys 22
    DetectMacrosOnEngineFiles.AgreesWithTheOutsideReadersOnEachFormatTheEngineWrites 22
    UpdatesX11.FromAnAppBundleTheProgramAnswersACheckAndDownloadsWhatTheBannerOffers 21
    DocumentWindow.AKilledOrStoppedCopyIsNoDeadEnd 19
    ChromeX11.TheDrawnCloseAndTheDesktopsCloseBothAskTheWindowsGuard 16
    ListsX11.ASortRowDraggedByItsGripToTheTopMovesItsKey 16
    DocumentWindow.AltGrQTypesAnAtSignOnAGermanKeyboard 15
    HostileFilesOnWorker.ALoadPastItsMemoryOrTimeIsRefusedAndTheNextWorkerOpens 15
    SheetAxis.AgreesWithTheConversionsWrittenIndexByIndex 15
    Entities.SixteenThreadsCloneAndDropHandlesAndEveryEntityIsReleased 15
    Check.FollowsRedirectsByTheRuleAndNeverToThisComputerFromOutside 14
    OverlaysX11.APointerRestingOnTheStackKeepsAToastWhichGoesAfterItsRemainingTime 14
    DocumentWindow.ThePointerTheKeysAndTheNameBoxReachTheCellsAsAScreenReaderReadsThem 13
    DocumentWindow.WhileALargeFileOpensTheWindowSaysSo 13
    ElementStopMessages.EveryMisuseStopsWithItsMessage 13
    ComponentsX11.ASettledWindowUsesUnderOnePercentOfACoreOver10Seconds 12
    WorkerEntry.EveryEndIsBoundedWhenTheEngineNeverStops 12
    DocumentWindow.AtRestTheWindowHoldsNoShaderCompilerAndDrawsOn 12
    DocumentWindow.PageSetupReadsBackFromTheEngineAndAPdfExportAndAPrintGoWhereTheDesktopsDialogsSay 12
    StopMessages.EachMisuseStopsWithItsSentence 12
    DocumentWindow.TheHeaderIsDarkInTheDarkAppearance 11
    X11Platform.AnIdleWindowUsesNoProcessorTime 11
    AppWindowX11.AnIdleWindowUsesNoProcessorTimeAndDoesNotWakeUp 11
    DocumentWindow.KeysAndClicksReachTheCellsOnScreenAndInTheSavedFile 11
    Check.OffersOnlyAStrictlyNewerReleaseForThisMachine 11
    BrowserBoxes.DrawTheBrowsersPixels 11
    DocumentWindow.ALockHolderThatIsNoCopyOfTheProgramEndsTheLaunchWithTheReason 11
    Launches.ReportARunningCopyThatDoesNotAnswer 11
)
while(ulvo_test_costs)
    list(POP_FRONT ulvo_test_costs name cost)
    set_tests_properties(${name} PROPERTIES COST ${cost})
endwhile()
