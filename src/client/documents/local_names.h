#pragma once
// Where the working copy of a document file lies below its document's
// folder: each "/"-separated level of the file's name becomes a local name
// of its own. Names from the server may hold characters no local file name
// should (control characters and "*:<>?| and the double quote) and blanks
// at their ends; those become "_" and go. Two names of one folder can then
// come out alike ("c:d.txt", "c?d.txt" and "c_d.txt"), and they must not
// share a copy: a name that had to change keeps the changed form only while
// no other name of its folder changes to the same form, else it takes a
// suffix made from its own text ("c_d~1a2b3c4d.txt"). A name nothing had to
// change keeps its form. The result depends only on the names, never on
// their order, so the same entry finds its copy on every run, and an export
// folder maps its list of names the same way.
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// One level of a name as a local name: control characters and "*:<>?| and
// the double quote become "_", blanks at both ends go, and the rest is one
// safe path segment ("." and ".." become "_" and "__"); empty when nothing
// remains (the level is then left out of the path).
std::string LocalNameOf(std::string_view ALevel);

// Whether every level of the name is its own local name: such a name's
// local path needs no other names.
bool IsLocalAsIs(std::string_view AName);

// The relative local path ("/"-separated) of a full name among the full
// names of its document (the name itself may be among them). Raises
// EClientError naming both files when two of them would still share a
// local path.
std::string LocalPathOf(std::string_view AName, const std::vector<std::string>& ANames);

}  // namespace orv
