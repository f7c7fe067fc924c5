// placeholder: page core fills it in
