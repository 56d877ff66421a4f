{
  "targets": [
    {
      "target_name": "cloexec",
      "sources": ["cloexec.c"]
    },
    {
      "target_name": "reader",
      "sources": ["reader.c"]
    }
  ]
}
