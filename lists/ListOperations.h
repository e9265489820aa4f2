// SPDX-License-Identifier: MIT
// The three changing operations of the main window.
#pragma once

#include "lists/OperationContext.h"

#include <QString>

namespace lists {

/// The entry selected in the list of lists: whether there is one, and its text.
struct ListSelection {
    bool selected = false;
    QString alias;
};

/// Adds a subscriber, chosen in the search dialog, to the selected list.
void AddUser(OperationContext &context, const ListSelection &selection);

/// Creates a public distribution list from a typed display name, with an administrator
/// chosen in the search dialog.
void CreateList(OperationContext &context);

/// Deletes the selected list after the user has confirmed it.
void DeleteList(OperationContext &context, const ListSelection &selection);

/// The longest display name that a new list may have, in characters as a user sees them
/// (userCharacters). What the server's column holds in its own units, its procedure decides.
constexpr int MaxDisplayNameLength = 40;

/// The number of characters in `text` as a user sees and counts them: its grapheme clusters,
/// so that a letter with its accents, an emoji, a flag or an emoji sequence joined into one
/// picture each count once, however many UTF-16 units they take.
qsizetype userCharacters(const QString &text);

} // namespace lists
