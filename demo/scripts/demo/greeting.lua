-- Replaced at run time by the staged override to show a hot reload.
return { text = "hello from the packs" }
