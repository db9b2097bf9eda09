// Filled in by the family that owns this file.
