/*
 * Binds the callbacks that registration needs of drives, labels and commands to the platform's
 * functions, and derives the menu's request and the default database's folder from the settings.
 */
#include "console/registration_dialogue.h"

#include <string>

#include "platform/defaults.h"
#include "platform/drive.h"
#include "platform/path_source.h"
#include "platform/shell.h"

namespace mox::console {

void writeLabelsWithCommand(registration::DriveServices& services, ConsoleUi& ui) {
    // The label command and the runner are copied as they are now, so both must be set before this
    // call and later changes to them are not seen. The ui is held by reference and must outlive
    // the services.
    services.writeLabel = [labelCommand = services.labelCommand, runCommand = services.runCommand, &ui](
                              char letter, std::string_view label) {
        std::string command = labelCommand(letter, label);
        ui.print(command);
        runCommand(command);
        return platform::LabelWrite::Written;
    };
}

registration::DriveServices hostDriveServices(ConsoleUi& ui) {
    registration::DriveServices services;
    services.openDrive = [](char letter) { return platform::openDrive(letter); };
    services.notReadyHint = [](char letter) { return platform::driveNotReadyHint(letter); };
    services.assigned = [](char letter) { return platform::driveAssigned(letter); };
    services.labelCommand = [](char letter, std::string_view label) { return platform::labelCommand(letter, label); };
    services.runCommand = [](std::string_view command) { return platform::runCommandLine(command); };
    // Must follow the two assignments above, whose callbacks it copies.
    writeLabelsWithCommand(services, ui);
    // A letter the drive map gives an image or folder: the source table
    // keeps it, as --register's.
    services.sourcePath = [](char letter) { return platform::mappedSourcePath(letter); };
    return services;
}

registration::RegistrationRequest menuRegistration(registration::RegistrationMode mode, const Settings& settings) {
    registration::RegistrationRequest request;
    request.mode = mode;
    request.labels = registration::LabelPolicy::Confirm;
    request.archives = settings.archives ? registration::ArchiveAnswer::Yes : registration::ArchiveAnswer::Ask;
    return request;
}

void prepareDefaultDatabase(const Settings& settings) {
    // Only the default name leads to a folder being made; for a database named otherwise nothing
    // is created.
    if (settings.databaseName == platform::defaultDatabaseName()) platform::makeDefaultDatabaseFolder();
}

}  // namespace mox::console
