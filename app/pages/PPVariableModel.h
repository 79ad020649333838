// The settings CPPVariable holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16, blocks carry CR LF line ends), and the page binds its controls to it.
#pragma once

struct PPVariableModel {
  // This page edits no definition setting.
};
